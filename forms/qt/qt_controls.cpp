// The Qt controls: labels, command buttons, text boxes, drop-down lists,
// picture buttons, 3-D panels and images. The tab strip is in
// qt_tab_strip.cpp.
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/paths.h"
#include "qt_control.h"
#include "qt_form.h"
#include "qt_pictures.h"

namespace forms::qt {
namespace {

// A caption that reports mouse presses in twips. Its text, font, alignment and colour setters end
// in Place, because each of them can change whether and how far the face must be narrowed.
class QtLabel : public QtControlOf<Label> {
 public:
  QtLabel(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLabel(at.parent), spec.bounds), label_(static_cast<QLabel*>(widget_.data())) {
    label_->setTextFormat(Qt::PlainText);
    label_->setText(QString::fromStdString(spec.caption));
    caption_ = spec.caption;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    label_->setFont(font);
    // Comes after the text and the font, since Place measures the one in the other.
    Place();
    label_->show();
    Register("Static", caption_, at.parent_hwnd);
    new Filter(label_, &guard_, [this](QEvent* event) {
      if (event->type() != QEvent::MouseButtonPress) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto handler = on_mouse_down;
      if (handler) {
        QPointF at = mouse->position();
        // The position is in pixels from the label's corner and the handler wants twips: at 15
        // twips per pixel, 10 pixels is reported as 150.
        handler(ButtonCode(mouse->button()), ShiftCode(mouse->modifiers()),
                static_cast<int>(std::lround(at.x() * form_.Tppx())),
                static_cast<int>(std::lround(at.y() * form_.Tppy())));
      }
      return false;
    });
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    if (label_) label_->setText(QString::fromStdString(caption));
    SyncCaption(caption);
    Place();
  }
  std::string Caption() const override { return caption_; }
  void SetColors(win::COLORREF fore, win::COLORREF back) override {
    if (!label_) return;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, ToQColor(fore));
    palette.setColor(QPalette::Window, ToQColor(back));
    label_->setPalette(palette);
    // Without this Qt would leave the label's background unpainted, and the back colour just set
    // would not show.
    label_->setAutoFillBackground(true);
    // Stays set for good: from here on Place sets the geometry and leaves the face alone.
    painted_ = true;
    Place();
  }
  void SetFont(const std::string& face, double points) override {
    if (!label_) return;
    QFont font(QString::fromStdString(face));
    font.setPointSizeF(points);
    label_->setFont(font);
    Place();
  }
  void SetAlignment(TextAlign align) override {
    if (!label_) return;
    Qt::Alignment h = align == TextAlign::Center  ? Qt::AlignHCenter
                      : align == TextAlign::Right ? Qt::AlignRight
                                                  : Qt::AlignLeft;
    label_->setAlignment(h | Qt::AlignTop);
    Place();
  }

 protected:
  // The design's widths fit its own face; a wider substitute face would cut
  // the end off a caption ("Starting Soun"). A left-aligned label that paints
  // no background of its own keeps its design rectangle and narrows its face
  // until the caption fits; a painted or centred label is cut as designed.
  void Place() override {
    QtControlCore::Place();
    if (!label_ || painted_ || (label_->alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft) return;
    QFont font = label_->font();
    // Drops the narrowing of an earlier call before measuring. Otherwise the already narrowed text
    // would seem to fit, and a label made wider or given a shorter caption would not get its full
    // face back.
    font.setStretch(QFont::AnyStretch);
    int needed = QFontMetrics(font).horizontalAdvance(label_->text());
    int room = label_->width() - 1;
    // The stretch is a percentage: 79 pixels of room for a caption that needs 100 gives 79. It
    // stops at 50, so a caption more than twice as wide as its room is still cut.
    if (needed > room && needed > 0) font.setStretch(std::max(50, 100 * room / needed));
    label_->setFont(font);
  }

 private:
  QPointer<QLabel> label_;
  std::string caption_;
  bool painted_ = false;
};

// A push button whose caption lives in caption_ and is copied to Qt by ShowCaption. Mouse moves
// reach on_mouse_move by two ways, real Qt events and WM_MOUSEMOVE messages sent to its handle,
// and both deliver the same button and shift codes and twips.
class QtButton : public QtControlOf<CommandButton> {
 public:
  QtButton(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QPushButton(at.parent), spec.bounds),
        button_(static_cast<QPushButton*>(widget_.data())) {
    // Return must do only what the form says, never click a button by itself.
    button_->setAutoDefault(false);
    button_->setDefault(false);
    button_->setFocusPolicy(Qt::StrongFocus);
    // Qt otherwise sends moves only while a button is held down, and on_mouse_move is to hear of
    // plain hovering too.
    button_->setMouseTracking(true);
    caption_ = spec.caption;
    // Held back, the text comes as a queued call: it is then ahead of any
    // question the accessibility bus can put, which Qt queues after it. The
    // caption's readers ask Caption() and the window table, never Qt, and
    // the text changes neither the button's place nor its size.
    if (HeldUntilFirstTurn()) {
      // With guard_ as the context, Qt drops the queued call if the control is destroyed before
      // the loop turns.
      QMetaObject::invokeMethod(
          &guard_, [this] { ShowCaption(); }, Qt::QueuedConnection);
    } else {
      ShowCaption();
    }
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    button_->setFont(font);
    Place();
    button_->show();
    Register("Button", caption_, at.parent_hwnd);
    QObject::connect(button_, &QPushButton::clicked, &guard_, [this] {
      auto handler = on_click;  // a copy: the handler may unload the form
      if (handler) handler();
    });
    new Filter(button_, &guard_, [this](QEvent* event) {
      if (event->type() != QEvent::MouseMove) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto handler = on_mouse_move;
      if (handler) {
        // A move has no button of its own, so the handler gets the sum of those held, 0 when there
        // are none.
        handler(ButtonsCode(mouse->buttons()), ShiftCode(mouse->modifiers()),
                static_cast<int>(std::lround(mouse->position().x() * form_.Tppx())),
                static_cast<int>(std::lround(mouse->position().y() * form_.Tppy())));
      }
      return false;
    });
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    // Shown at once, even during the hold. A queued ShowCaption still to come reads caption_ when
    // it runs, so it repeats this text and does not bring back the old one.
    ShowCaption();
    SyncCaption(caption);
  }
  std::string Caption() const override { return caption_; }
  void SetRole(ButtonRole role) override {
    if (!button_) return;
    button_->setDefault(role == ButtonRole::Default);
    // The form hears only of the Default and other special roles; going back to Normal clears Qt's
    // default mark and tells the form nothing.
    if (role != ButtonRole::Normal) form_.SetKeyButton(role, button_);
  }

 protected:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) override {
    if (msg != win::WM_MOUSEMOVE) return 0;
    // The low bits of wParam are the MK_ flags: 1 left, 2 right, 4 Shift, 8 Ctrl, 16 middle. So
    // 0x0009 is the left button with Ctrl, and gives button 1 and shift 2. The message has no bit
    // for Alt, so shift never holds 4 here.
    int button = ((w & 0x0001) ? 1 : 0) | ((w & 0x0002) ? 2 : 0) | ((w & 0x0010) ? 4 : 0);
    int shift = ((w & 0x0004) ? 1 : 0) | ((w & 0x0008) ? 2 : 0);
    auto handler = on_mouse_move;
    if (handler) {
      // Each half of lParam is a signed 16-bit pixel position. The cast keeps points left of or
      // above the button negative: 0xFFFF is -1, which is -15 at 15 twips per pixel.
      handler(button, shift, static_cast<int>(std::lround(static_cast<std::int16_t>(win::LOWORD(l)) * form_.Tppx())),
              static_cast<int>(std::lround(static_cast<std::int16_t>(win::HIWORD(l)) * form_.Tppy())));
    }
    return 0;
  }

 private:
  void ShowCaption() {
    if (!button_) return;
    button_->setText(QString::fromStdString(caption_));
    // The shown text keeps its ampersands, which Qt turns into the underlined access key; a screen
    // reader would speak them, so its name goes without.
    button_->setAccessibleName(QString::fromStdString(WithoutAmpersand(caption_)));
  }

  QPointer<QPushButton> button_;
  std::string caption_;
};

// A one-line edit box. The widget itself holds the text, and the window table's caption follows it
// through textChanged. Intercept sees each event before the box does and turns keys, loss of focus
// and dropped files into the logic's handlers.
class QtTextBox : public QtControlOf<TextBox> {
 public:
  QtTextBox(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLineEdit(at.parent), spec.bounds), edit_(static_cast<QLineEdit*>(widget_.data())) {
    edit_->setFrame(false);  // the 3-D panel around it is the frame
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    edit_->setFont(font);
    Place();
    edit_->show();
    Register("Edit", "", at.parent_hwnd);
    // Fires for typing and for SetText alike, so neither has to update the window table itself.
    QObject::connect(edit_, &QLineEdit::textChanged, &guard_,
                     [this](const QString& text) { SyncCaption(text.toStdString()); });
    new Filter(edit_, &guard_, [this](QEvent* event) { return Intercept(event); });
  }
  std::string Text() const override { return edit_ ? edit_->text().toStdString() : std::string(); }
  void SetText(const std::string& text) override {
    if (edit_) edit_->setText(QString::fromStdString(text));
  }
  void SetAccessibleName(const std::string& name) override {
    if (edit_) edit_->setAccessibleName(QString::fromStdString(WithoutAmpersand(name)));
  }

 private:
  // A file dropped on the box (from a file manager) becomes its text, and the
  // box then acts as on Enter: a sound box stores it as a typed path would be.
  bool TakeDrop(QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both kinds.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!DroppedFile(drag->mimeData())) return false;
      // Qt delivers the drop only if the drag was accepted, so this is settled while the file
      // still hovers.
      drag->acceptProposedAction();
      return true;
    }
    // Only a Drop gets here: Intercept passes on just the three drag and drop kinds, and the other
    // two have returned.
    auto* drop = static_cast<QDropEvent*>(event);
    std::optional<std::string> file = DroppedFile(drop->mimeData());
    if (!file || !edit_) return false;
    drop->acceptProposedAction();
    // The text goes in before the handler runs, so a handler that reads Text() finds the new path.
    edit_->setText(QString::fromStdString(*file));
    int code = 13;
    auto handler = on_key_press;
    if (handler) handler(code);
    return true;
  }

  static std::optional<std::string> DroppedFile(const QMimeData* mime) {
    // Exactly one local file counts. Several files, a web link or plain text give nothing, and the
    // event then goes on to the line edit's own handling.
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return std::nullopt;
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile()) return std::nullopt;
    return url.toLocalFile().toStdString();
  }

  // Returning true keeps the event from the box, false lets the box act on it as usual. Key
  // presses go to on_key_press as character codes, and the handler may change the code to replace
  // the character or set it to 0 to swallow it.
  bool Intercept(QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop) {
      return TakeDrop(event);
    }
    if (event->type() == QEvent::FocusOut) {
      // A pop-up menu or another window taking the focus is no leaving of the box.
      auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
      auto handler = on_lost_focus;
      if (handler) handler();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Key_Enter is the one on the numeric keypad; both report 13.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      int code = 13;
      auto handler = on_key_press;
      if (handler) handler(code);
      return true;  // a one-line box adds nothing for Enter
    }
    QString text = key->text();
    // Arrows and function keys carry no text, and a character outside the 16-bit range carries two
    // units. These go straight to the box without a call to the handler.
    if (text.size() != 1) return false;
    char16_t c = text.at(0).unicode();
    // Control characters other than Backspace (8) bypass the handler, as does Delete (127). This
    // leaves the box its shortcuts: Ctrl+C, for one, arrives as 3.
    if ((c < 32 && c != 8) || c == 127) return false;
    int code = c;
    auto handler = on_key_press;
    if (!handler) return false;
    handler(code);
    if (!edit_) return true;
    if (code == 0) return true;  // swallowed: no character and no beep
    // Left unchanged by the handler, the key takes the box's normal path.
    if (code == static_cast<int>(c)) return false;
    if (code == 8) {
      edit_->backspace();
    } else {
      // The handler chose another character: typing "a" (97) and getting back 65 inserts "A". As
      // with typing, insert() replaces any selected text.
      edit_->insert(QString(QChar(static_cast<char16_t>(code))));
    }
    return true;
  }
  QPointer<QLineEdit> edit_;
};

// A sorted drop-down list. items_ and index_ are the list that the logic sees, and the Qt widget
// is a mirror of them with the same positions. A change of the current entry, by the user or by
// SetListIndex, comes back through currentIndexChanged, which updates index_ and raises Click.
class QtComboBox : public QtControlOf<ComboBox> {
 public:
  QtComboBox(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QComboBox(at.parent), spec.bounds), combo_(static_cast<QComboBox*>(widget_.data())) {
    combo_->setEditable(false);
    combo_->setFrame(false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    combo_->setFont(font);
    Place();
    combo_->show();
    Register("ComboBox", "", at.parent_hwnd);
    QObject::connect(combo_, &QComboBox::currentIndexChanged, &guard_, [this](int index) {
      // Skips the changes that Quietly causes and those that leave the current entry as it was.
      if (quiet_ || index == index_) return;
      index_ = index;
      // Must follow the change of index_, since Text() looks the entry up by it.
      SyncCaption(Text());
      auto handler = on_click;
      if (handler) handler();
    });
  }
  void AddItem(const std::string& text) override {
    // Entries are kept in order without regard to case, which this binary search relies on. An
    // entry equal to others goes after them, so duplicates stay in the order they were added.
    auto at = std::upper_bound(items_.begin(), items_.end(), text, [](const std::string& a, const std::string& b) {
      return platform::paths::LessNoCase(a, b);
    });
    // Worked out before the insertion, which invalidates the iterator.
    int position = static_cast<int>(at - items_.begin());
    items_.insert(at, text);
    // Keeps the same entry current: with entry 2 current, a new one at 0, 1 or 2 moves it to 3. No
    // Click is raised, as the choice has not changed.
    if (index_ >= 0 && position <= index_) ++index_;
    Quietly([&] { combo_->insertItem(position, QString::fromStdString(text)); });
  }
  void RemoveItem(int index) override {
    if (index < 0 || index >= ListCount()) return;
    // index_ is set right before Quietly runs, because Quietly ends by giving Qt whatever index_
    // then holds.
    items_.erase(items_.begin() + index);
    if (index == index_) {
      index_ = -1;  // no current entry, and no Click for it
      SyncCaption("");
    } else if (index < index_) {
      --index_;
    }
    Quietly([&] { combo_->removeItem(index); });
  }
  int ListCount() const override { return static_cast<int>(items_.size()); }
  std::string List(int index) const override {
    return index >= 0 && index < ListCount() ? items_[index] : std::string();
  }
  int ListIndex() const override { return index_; }
  void SetListIndex(int index) override {
    // -1 is allowed and clears the choice, which also raises Click; a repeat of the current index
    // does nothing.
    if (index < -1 || index >= ListCount() || index == index_) return;
    // index_ is left to the signal's handler. Setting it here first would make that handler take
    // the change for a repeat, and no Click would come.
    if (combo_) combo_->setCurrentIndex(index);  // the signal raises Click
  }
  std::string Text() const override { return index_ >= 0 ? items_[index_] : std::string(); }

 protected:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) override {
    // The text of CB_FINDSTRING cannot ride in a 32-bit lParam: FindString is the way.
    return msg == win::CB_FINDSTRING ? win::CB_ERR : 0;
  }

 private:
  // Qt moves the current entry by itself when entries come and go; the list
  // keeps its own rule and tells Qt afterwards, without raising Click.
  template <class Fn>
  void Quietly(Fn fn) {
    if (!combo_) return;
    quiet_ = true;
    fn();
    // Undoes Qt's own choice. A list that gets its first entry makes it current, for example,
    // while index_ is still -1. This has to come before quiet_ is cleared, as it can itself raise
    // the signal.
    combo_->setCurrentIndex(index_);
    quiet_ = false;
  }
  QPointer<QComboBox> combo_;
  std::vector<std::string> items_;
  int index_ = -1;
  bool quiet_ = false;
};

// A button that shows a picture in place of text. The designed caption is not displayed: it serves
// only as the name for screen readers.
class QtPictureButton : public QtControlOf<PictureButton> {
 public:
  QtPictureButton(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QPushButton(at.parent), spec.bounds),
        button_(static_cast<QPushButton*>(widget_.data())) {
    // As with QtButton, Return must not click it by itself.
    button_->setAutoDefault(false);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setIconSize(QSize(24, 22));
    accessible_ = WithoutAmpersand(spec.caption);
    if (!accessible_.empty()) button_->setAccessibleName(QString::fromStdString(accessible_));
    Place();
    button_->show();
    Register("Button", "", at.parent_hwnd);
    QObject::connect(button_, &QPushButton::clicked, &guard_, [this] {
      auto handler = on_click;
      if (handler) handler();
    });
  }
  void SetPicture(const std::string& picture) override {
    if (!button_) return;
    button_->setIcon(QIcon(Picture(picture)));
    // Screen readers need a name for a button that only shows a picture.
    if (accessible_.empty() && picture == "speaker") {
      button_->setAccessibleName(QStringLiteral("Preview"));
      button_->setToolTip(QStringLiteral("Preview"));
    }
  }

 private:
  QPointer<QPushButton> button_;
  std::string accessible_;
};

// A sunken frame that holds other controls. The container base asks Where for the place of each
// new child.
class QtPanel : public QtContainerOf<QtControlOf<Panel3D>> {
 public:
  QtPanel(const QtPlacement& at, const ControlSpec& spec)
      : ContainerOf(*at.form, new QFrame(at.parent), spec.bounds), frame_(static_cast<QFrame*>(widget_.data())) {
    frame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame_->setLineWidth(1);
    Place();
    frame_->show();
    // The frame draws no text, so the caption goes to the window table alone. Children need this
    // call to have run, since Where hands them hwnd_ as their parent handle.
    Register("SSPanel", spec.caption, at.parent_hwnd);
  }

 protected:
  QtPlacement Where() override { return QtPlacement{&form_, frame_, hwnd_}; }

 private:
  QPointer<QFrame> frame_;
};

// A picture on a label. It never calls Register, so hWnd() stays 0 and Release has nothing to
// destroy.
class QtImage : public QtControlOf<Image> {
 public:
  QtImage(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLabel(at.parent), spec.bounds), label_(static_cast<QLabel*>(widget_.data())) {
    // Windowless, as the run-time's images: no handle and no input.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt would centre the picture vertically by default. It is not scaled, so one larger than the
    // bounds loses its right and bottom parts.
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place();
    label_->show();
  }
  void SetPicture(const std::string& picture) override {
    if (label_) label_->setPixmap(Picture(picture));
  }

 private:
  QPointer<QLabel> label_;
};

}  // namespace

// These functions are the only way to the classes above, which are local to the file; callers hold
// a control by its interface alone.
Label& BuildLabel(const QtPlacement& at, const ControlSpec& spec) { return Build<QtLabel>(at, spec); }
CommandButton& BuildButton(const QtPlacement& at, const ControlSpec& spec) { return Build<QtButton>(at, spec); }
TextBox& BuildTextBox(const QtPlacement& at, const ControlSpec& spec) { return Build<QtTextBox>(at, spec); }
ComboBox& BuildComboBox(const QtPlacement& at, const ControlSpec& spec) { return Build<QtComboBox>(at, spec); }
PictureButton& BuildPictureButton(const QtPlacement& at, const ControlSpec& spec) {
  return Build<QtPictureButton>(at, spec);
}
Panel3D& BuildPanel(const QtPlacement& at, const ControlSpec& spec) { return Build<QtPanel>(at, spec); }
Image& BuildImage(const QtPlacement& at, const ControlSpec& spec) { return Build<QtImage>(at, spec); }

}  // namespace forms::qt
