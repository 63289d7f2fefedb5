#include "qt_tab_strip.h"

#include <QFont>
#include <QFrame>
#include <QTabBar>
#include <algorithm>
#include <vector>

#include "qt_control.h"
#include "qt_form.h"

namespace forms::qt {
namespace {

// The tab strip: the pages cover the strip from its top-left corner, where
// their controls are placed, and the tabs sit in the band below the lowest
// page control. A strip may reach below the window's client area (the
// designed dialog's does, by 17 pixels), so the tabs go in the part of that
// band that can be seen, in a compact style that fits a band of 15 pixels.
class StripWidget : public QWidget {
 public:
  explicit StripWidget(QWidget* parent) : QWidget(parent) {
    frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    bar = new QTabBar(this);
    bar->setShape(QTabBar::RoundedSouth);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: 12px; padding: 0px 8px 1px 8px; border: 1px solid #808080;"
                       " border-top: none; background: #c0c0c0; margin-right: 2px; }"
                       "QTabBar::tab:selected { margin-top: 0px; }"
                       "QTabBar::tab:!selected { background: #b0b0b0; margin-top: 1px; margin-bottom: 2px; }"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    bar->setFont(font);
  }
  void Relayout() {
    int lowest = 0;  // the bottom of the lowest page control
    for (QWidget* page : pages) {
      for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        lowest = std::max(lowest, child->geometry().bottom() + 1);
      }
    }
    int seen = height();
    if (QWidget* top = window(); top != nullptr && top != this) {
      seen = std::min(seen, top->height() - mapTo(top, QPoint(0, 0)).y());
    }
    int bar_height = bar->sizeHint().height();
    int bar_top = std::max(lowest + 1, std::min(seen, height()) - bar_height);  // + 1: see below
    bar_height = std::max(1, std::min(bar_height, seen - bar_top));
    frame->setGeometry(0, 0, width(), bar_top + 1);
    for (QWidget* page : pages) page->setGeometry(0, 0, width(), std::max(bar_top, lowest));
    // One pixel up, over the page frame's bottom edge: the tab in front covers
    // it and so joins its page; the others hang below it.
    bar->setGeometry(2, bar_top - 1, std::min(width() - 4, bar->sizeHint().width()), bar_height + 1);
    bar->raise();
  }
  QFrame* frame;
  QTabBar* bar;
  std::vector<QWidget*> pages;

 protected:
  void resizeEvent(QResizeEvent*) override { Relayout(); }
};

}  // namespace

void RelayoutStrips(QWidget& window) {
  // dynamic_cast, not findChildren<StripWidget*>: the class has no meta-object of its own.
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (auto* strip = dynamic_cast<StripWidget*>(child)) strip->Relayout();
  }
}

namespace {

class QtTabPage : public QtContainerOf<Container> {
 public:
  QtTabPage(QtForm& form, QWidget* page, win::HWND strip) : form_(form), page_(page), strip_(strip) {}

 protected:
  QtPlacement Where() override { return QtPlacement{&form_, page_, strip_}; }

 private:
  QtForm& form_;
  QPointer<QWidget> page_;
  win::HWND strip_;
};

class QtTabStrip : public QtControlOf<TabStrip> {
 public:
  QtTabStrip(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new StripWidget(at.parent), spec.bounds),
        strip_(static_cast<StripWidget*>(widget_.data())) {
    Place();
    strip_->show();
    Register("MhTab", "", at.parent_hwnd);
    QObject::connect(strip_->bar, &QTabBar::currentChanged, &guard_, [this](int index) { ShowPage(index); });
  }
  Container& AddPage(const std::string& caption) override {
    auto* page = new QWidget(strip_);
    strip_->pages.push_back(page);
    pages_.push_back(std::make_unique<QtTabPage>(form_, page, hwnd_));
    strip_->bar->addTab(QString::fromStdString(caption));
    strip_->Relayout();
    ShowPage(strip_->bar->currentIndex());
    return *pages_.back();
  }
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  int CurrentPage() const override { return strip_ ? strip_->bar->currentIndex() : -1; }
  void SetCurrentPage(int index) override {
    if (strip_ && index >= 0 && index < PageCount()) strip_->bar->setCurrentIndex(index);
  }
  QTabBar* Bar() const { return strip_ ? strip_->bar : nullptr; }

 private:
  void ShowPage(int index) {
    if (!strip_) return;
    for (int i = 0; i < static_cast<int>(strip_->pages.size()); ++i) strip_->pages[i]->setVisible(i == index);
    strip_->bar->raise();
  }
  QPointer<StripWidget> strip_;
  std::vector<std::unique_ptr<QtTabPage>> pages_;
};

}  // namespace

TabStrip& BuildTabStrip(const QtPlacement& at, const ControlSpec& spec) { return Build<QtTabStrip>(at, spec); }

}  // namespace forms::qt
