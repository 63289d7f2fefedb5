// The settings store under random files and random edits. The input is a
// file and a sequence of reads, writes and deletes; every step is checked
// against a small reference reader written from the documented line rules:
// a value read back is the value written, and a write changes no byte outside
// the lines it must touch.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "scratch.h"

namespace {

namespace profile = platform::profile;

// ---- The reference: lines and their meaning, from the documented rules ----

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The ending is stored verbatim beside the content, so a file that mixes line ends can be put
// together again byte for byte. Only the last line can have an empty ending.
struct RefLine {
  std::string content;
  std::string ending;  // "", "\n", "\r\n" or "\r"
};

struct RefFile {
  std::string bom;
  std::vector<RefLine> lines;
};

// Cuts TEXT so that Join gives back exactly the same bytes. "a\r\n\rb" becomes "a" with "\r\n", an
// empty line with "\r", and "b" with no ending. A text that stops at a line end gets no extra
// empty line after it, and an empty text has no lines at all.
RefFile Split(std::string_view text) {
  RefFile file;
  if (text.substr(0, kBom.size()) == kBom) {
    file.bom = std::string(kBom);
    text.remove_prefix(kBom.size());
  }
  while (!text.empty()) {
    size_t eol = text.find_first_of("\r\n");
    RefLine line;
    if (eol == std::string_view::npos) {
      line.content = std::string(text);
      text = {};
    } else {
      line.content = std::string(text.substr(0, eol));
      // "\r\n" must count as one ending of two bytes; taken as two, it would put an empty line
      // after each such line. The size test keeps a "\r" that is the last byte from being looked
      // past.
      size_t len = (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? 2 : 1;
      line.ending = std::string(text.substr(eol, len));
      text.remove_prefix(eol + len);
    }
    file.lines.push_back(std::move(line));
  }
  return file;
}

// The inverse of Split. With KEEP it builds the file a delete should leave, so KEEP needs one flag
// for each line. The byte-order mark stays even when no line does.
std::string Join(const RefFile& file, const std::vector<bool>* keep = nullptr) {
  std::string out = file.bom;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (keep && !(*keep)[i]) continue;
    out += file.lines[i].content + file.lines[i].ending;
  }
  return out;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string TrimRef(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Lowers A to Z only. Other bytes, such as those of an accented letter, pass unchanged, so names
// that differ in the case of such a letter stay different names here.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// For a header, name is the section; for an entry, the key. An empty name is legal for both ("[]",
// "=x"), so kind is what tells a match from a line that says nothing.
struct Meaning {
  enum class Kind { Header, Entry, Other } kind = Kind::Other;
  std::string name;   // folded
  std::string value;  // quotes removed
};

// The order of the tests decides the kind: "[a=b]" is a header and ";a=b" is neither header nor
// entry, though both contain an equals sign.
Meaning Understand(const std::string& content) {
  Meaning m;
  std::string text = TrimRef(content);
  if (text.empty()) return m;
  if (text[0] == '[') {
    m.kind = Meaning::Kind::Header;
    std::string inside = text.substr(1);
    // The last bracket closes the name, so "[a]b] x" names the section "a]b". With no bracket the
    // rest of the line is the name, so "[a" names "a".
    size_t close = inside.rfind(']');
    if (close != std::string::npos) inside.resize(close);
    m.name = Fold(TrimRef(inside));
    return m;
  }
  if (text[0] == ';') return m;
  // The first equals sign splits the line, so "a=b=c" gives the key "a" the value "b=c". A
  // semicolon further along the line is part of the value.
  size_t eq = text.find('=');
  if (eq == std::string::npos) return m;
  m.kind = Meaning::Kind::Entry;
  m.name = Fold(TrimRef(text.substr(0, eq)));
  std::string value = TrimRef(text.substr(eq + 1));
  // One matching pair of quotes comes off, after the trim, so blanks inside the quotes survive.
  // The size test keeps a value that is a single quote character from being taken as its own pair.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  m.value = value;
  return m;
}

// Which section each line belongs to: the index of its header line, or -1
// for lines ahead of the first header.
std::vector<long> Owners(const RefFile& file) {
  // Indexes rather than names, so two sections of the same name stay apart. A header owns itself,
  // which is why deleting a section drops its header line too.
  std::vector<long> owner(file.lines.size(), -1);
  long current = -1;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (Understand(file.lines[i].content).kind == Meaning::Kind::Header) current = static_cast<long>(i);
    owner[i] = current;
  }
  return owner;
}

// SECTION must already be trimmed and folded, as m.name is. Where several sections share the name,
// the first one is the one that counts for reads and key deletes.
long FirstHeader(const RefFile& file, const std::string& section) {
  for (size_t i = 0; i < file.lines.size(); ++i) {
    Meaning m = Understand(file.lines[i].content);
    if (m.kind == Meaning::Kind::Header && m.name == section) return static_cast<long>(i);
  }
  return -1;
}

// Searches the first section of that name only, and the first entry for the key in it wins. A
// later section of the same name is not searched, even when the key is missing from the first.
// Both names must come trimmed and folded.
std::optional<std::string> RefRead(const RefFile& file, const std::string& section, const std::string& key) {
  long header = FirstHeader(file, section);
  if (header < 0) return std::nullopt;
  for (size_t i = static_cast<size_t>(header) + 1; i < file.lines.size(); ++i) {
    Meaning m = Understand(file.lines[i].content);
    if (m.kind == Meaning::Kind::Header) break;
    if (m.kind == Meaning::Kind::Entry && m.name == key) return m.value;
  }
  return std::nullopt;
}

// ---- The store as the program calls it ----

struct Read {
  std::string value;
  bool found;
};

Read StoreRead(const std::string& path, const std::string& section, const std::string& key) {
  std::vector<char> buffer(4096);
  profile::Reading reading =
      profile::Read(path, section.c_str(), key.c_str(), "", buffer.data(), static_cast<int>(buffer.size()));
  if (!reading.file.ok()) fuzz::Fail("read failed: " + reading.file.error());
  // Presence is carried along because the default passed above is empty: the text alone could not
  // tell a missing key from one with an empty value.
  return {std::string(buffer.data(), static_cast<size_t>(reading.count)), reading.presence == profile::Presence::Found};
}

// ---- Random names and values ----

std::string Pick(FuzzedDataProvider& in, std::string_view alphabet, size_t max_length) {
  size_t length = in.ConsumeIntegralInRange<size_t>(0, max_length);
  std::string out;
  // Stopping when the input runs out may give a shorter text than drawn. Without that test the
  // provider would go on returning the lowest index, padding the text with the alphabet's first
  // character.
  for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    out += alphabet[in.ConsumeIntegralInRange<size_t>(0, alphabet.size() - 1)];
  }
  return out;
}

// Mostly plain names, some with the characters the line rules care about.
constexpr std::string_view kNameChars = "abcABC09.& _-xe[];=\"'\t#\xC3\xA9\r\n";
constexpr std::string_view kValueChars = "abAB09 .\\:*=;[]\"'\t#~\xC3";

// A null KEY or VALUE stands for an argument the call leaves out, as in a delete. The names
// refused are those that would not read back: a key "a=b" would be read as key "a", and one
// starting with ";" or "[" as no entry at all.
bool Refused(const std::string& section, const std::string* key, const std::string* value) {
  auto line_end = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (line_end(section) || (key && line_end(*key)) || (value && line_end(*value))) return true;
  if (key) {
    // Trimmed first, because the reader trims too: "  ;a" would still be read as a line starting
    // with a semicolon.
    std::string name = TrimRef(*key);
    if (name.find('=') != std::string::npos) return true;
    if (!name.empty() && (name[0] == '[' || name[0] == ';')) return true;
  }
  return false;
}

// Bytes as a C string literal would spell them, so a failure shows line ends.
std::string Escaped(std::string_view bytes) {
  std::string out;
  // Unsigned, so that a byte such as 0xC3 prints as \xc3; a signed char would be widened to a
  // negative int and print more digits than the buffer holds.
  for (unsigned char c : bytes) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Describe(const std::string& what, const std::string& section, const std::string& key) {
  return what + " [" + Escaped(section) + "] " + Escaped(key);
}

// A set value changed only the entry's own line, or added the entry, its
// header and the line end of an unterminated last line.
void CheckSetDiff(const RefFile& before, const RefFile& after, const std::string& section, const std::string& key) {
  // Strips the lines both files share at the start and at the end, then requires a reason for each
  // line left in the middle: the old ones may have been replaced, the new ones added. SECTION and
  // KEY must be trimmed and folded.
  if (before.bom != after.bom) fuzz::Fail("the byte-order mark changed");
  const auto& o = before.lines;
  const auto& n = after.lines;
  auto same = [](const RefLine& a, const RefLine& b) { return a.content == b.content && a.ending == b.ending; };
  size_t prefix = 0;
  while (prefix < o.size() && prefix < n.size() && same(o[prefix], n[prefix])) ++prefix;
  size_t suffix = 0;
  // The suffix may not reach into the prefix. When a third equal line joins two, the prefix
  // already covers both old lines; counting them again from the end would make the subtractions
  // below wrap.
  while (suffix < o.size() - prefix && suffix < n.size() - prefix &&
         same(o[o.size() - 1 - suffix], n[n.size() - 1 - suffix]))
    ++suffix;
  const bool open_end = !o.empty() && o.back().ending.empty();
  std::vector<std::string> open_content;
  for (size_t i = prefix; i < o.size() - suffix; ++i) {
    Meaning m = Understand(o[i].content);
    if (m.kind == Meaning::Kind::Entry && m.name == key) continue;
    // An unterminated last line gains a line end when something is added after it, so it shows up
    // as changed. Its content is remembered and must turn up among the new lines below.
    if (i == o.size() - 1 && open_end) {
      open_content.push_back(o[i].content);
      continue;
    }
    fuzz::Fail("a set value changed an unrelated line: \"" + o[i].content + "\"");
  }
  size_t added = 0;
  for (size_t i = prefix; i < n.size() - suffix; ++i, ++added) {
    Meaning m = Understand(n[i].content);
    if (m.kind == Meaning::Kind::Entry && m.name == key) continue;
    if (m.kind == Meaning::Kind::Header && m.name == section) continue;
    if (!open_content.empty() && n[i].content == open_content[0]) continue;
    fuzz::Fail("a set value added an unrelated line: \"" + n[i].content + "\"");
  }
  // Three is the largest case: "a=1" without a line end, given key b in a new section s, becomes
  // "a=1", "[s]" and "b=2", all different from the old file.
  if (added > 3) fuzz::Fail("a set value added more than three lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/quillet.ini";
  FuzzedDataProvider in(data, size);
  // The steps are drawn from the end of the input, the file is the rest, so a
  // seed file is used almost whole as the starting file.
  const int steps = in.ConsumeIntegralInRange<int>(0, 24);
  // With from_file 0 the section is replaced by one from the file, with 1 the key is; the other
  // name stays random. size is the buffer size for op 5 and also helps choose the line where the
  // search for a name begins.
  struct Step {
    int op;
    std::string section, key, value;
    int from_file;
    int size;
  };
  std::vector<Step> plan;
  for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
    Step s;
    s.op = in.ConsumeIntegralInRange<int>(0, 6);
    s.from_file = in.ConsumeIntegralInRange<int>(0, 3);  // 0-1: names the file has
    s.section = Pick(in, kNameChars, 10);
    s.key = Pick(in, kNameChars, 8);
    s.value = Pick(in, kValueChars, 40);
    s.size = in.ConsumeIntegralInRange<int>(0, 12);
    plan.push_back(std::move(s));
  }
  // The plan must be complete before this, since it takes every byte that is left.
  const std::string initial = in.ConsumeRemainingBytesAsString();
  fuzz::WriteBytes(path, initial);

  // What the steps wrote, by folded section and key: a value, or nothing for
  // a key or section that was deleted.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> model;

  for (Step& s : plan) {
    // Read anew at each step, because the steps build on each other. ref describes the file just
    // before this step's call and is what the result is compared with.
    std::string current = fuzz::ReadBytes(path);
    RefFile ref = Split(current);
    if (s.from_file <= 1 && !ref.lines.empty()) {
      // Names the file already has, spelt as it spells them, so that edits hit
      // existing lines and not only new ones.
      size_t at = static_cast<size_t>(s.size * 7919 + s.section.size()) % ref.lines.size();
      // Goes round the file once from line AT, so a fitting line is found wherever it is. With
      // size 3, a section of 4 characters and 5 lines, AT is 23761 % 5 = 1 and the order is 1, 2,
      // 3, 4, 0. If no line fits, the random name stays.
      for (size_t k = 0; k < ref.lines.size(); ++k) {
        const RefLine& line = ref.lines[(at + k) % ref.lines.size()];
        Meaning m = Understand(line.content);
        if (m.kind == Meaning::Kind::Header && s.from_file == 0) {
          std::string t = TrimRef(line.content).substr(1);
          size_t close = t.rfind(']');
          s.section = close == std::string::npos ? t : t.substr(0, close);
          break;
        }
        if (m.kind == Meaning::Kind::Entry && s.from_file == 1) {
          s.key = TrimRef(line.content).substr(0, TrimRef(line.content).find('='));
          break;
        }
      }
    }
    // The calls take C strings: a name taken from a line with a zero byte in
    // it ends there.
    for (std::string* text : {&s.section, &s.key, &s.value}) text->resize(std::strlen(text->c_str()));
    // Made after the cut at a zero byte, so that the reference looks for the same names the store
    // is given.
    const std::string fsec = Fold(TrimRef(s.section));
    const std::string fkey = Fold(TrimRef(s.key));

    switch (s.op) {
      case 0:
      case 1: {  // set a value
        platform::Result<> status = profile::WriteString(path, s.section.c_str(), s.key.c_str(), s.value.c_str());
        std::string after = fuzz::ReadBytes(path);
        if (Refused(s.section, &s.key, &s.value)) {
          if (status.ok()) fuzz::Fail(Describe("a write that must be refused was done", s.section, s.key));
          if (after != current) fuzz::Fail("a refused write changed the file");
          break;
        }
        if (!status.ok()) fuzz::Fail("write failed: " + status.error());
        if (std::getenv("QUILLET_FUZZ_VERBOSE")) {
          std::fprintf(stderr, "%s\nbefore: \"%s\"\nafter:  \"%s\"\n", Describe("set", s.section, s.key).c_str(),
                       Escaped(current).c_str(), Escaped(after).c_str());
        }
        CheckSetDiff(ref, Split(after), fsec, fkey);
        // Keyed by the folded names, so a later write to the same key in another spelling replaces
        // this one. The value is kept exactly as passed: outer blanks and quotes must come back
        // too.
        model[{fsec, fkey}] = s.value;
        break;
      }
      case 2: {  // delete a key
        platform::Result<> status = profile::WriteString(path, s.section.c_str(), s.key.c_str(), nullptr);
        std::string after = fuzz::ReadBytes(path);
        if (Refused(s.section, &s.key, nullptr)) {
          if (status.ok() || after != current) fuzz::Fail("a refused delete was done");
          break;
        }
        if (!status.ok()) fuzz::Fail("delete failed: " + status.error());
        std::vector<bool> keep(ref.lines.size(), true);
        long header = FirstHeader(ref, fsec);
        std::vector<long> owner = Owners(ref);
        for (size_t i = 0; i < ref.lines.size(); ++i) {
          Meaning m = Understand(ref.lines[i].content);
          // Each entry for the key in the first section of that name goes, duplicates included.
          // The test of header matters: for a missing section it is -1, which is also the owner of
          // the lines ahead of the first header, and those would be dropped.
          if (header >= 0 && owner[i] == header && m.kind == Meaning::Kind::Entry && m.name == fkey) keep[i] = false;
        }
        if (after != Join(ref, &keep)) fuzz::Fail(Describe("a deleted key took other bytes with it", s.section, s.key));
        model[{fsec, fkey}] = std::nullopt;
        break;
      }
      case 3: {  // delete a section
        platform::Result<> status = profile::WriteString(path, s.section.c_str(), nullptr, nullptr);
        std::string after = fuzz::ReadBytes(path);
        if (Refused(s.section, nullptr, nullptr)) {
          if (status.ok() || after != current) fuzz::Fail("a refused section delete was done");
          break;
        }
        if (!status.ok()) fuzz::Fail("section delete failed: " + status.error());
        std::vector<bool> keep(ref.lines.size(), true);
        std::vector<long> owner = Owners(ref);
        for (size_t i = 0; i < ref.lines.size(); ++i) {
          // Unlike a key delete, this takes all sections of the name. Lines ahead of the first
          // header have owner -1, which must not be used as an index.
          if (owner[i] >= 0 && Understand(ref.lines[static_cast<size_t>(owner[i])].content).name == fsec)
            keep[i] = false;
        }
        if (after != Join(ref, &keep)) fuzz::Fail("a deleted section took other bytes with it");
        for (auto& [k, v] : model) {
          if (k.first == fsec) v = std::nullopt;
        }
        break;
      }
      case 4: {  // read any key, known or not
        if (s.section.find_first_of("\r\n") != std::string::npos) break;
        Read got = StoreRead(path, s.section, s.key);
        std::optional<std::string> want = RefRead(ref, fsec, fkey);
        if (got.found != want.has_value() || (want && got.value != *want)) {
          fuzz::Fail(Describe("read disagrees with the reference", s.section, s.key) + ": got \"" + got.value +
                     "\" want \"" + want.value_or("<missing>") + "\"");
        }
        break;
      }
      case 5: {  // read into a small buffer
        // One byte more than the store is told about, as a guard. For size 0 the guard is the
        // first byte, so nothing at all may be written.
        std::vector<char> buffer(static_cast<size_t>(s.size) + 1, '\x7f');
        int n = profile::GetString(path, s.section.c_str(), s.key.c_str(), "default value", buffer.data(), s.size);
        std::string want = RefRead(ref, fsec, fkey).value_or("default value");
        // One place goes to the terminator: size 5 with "default value" leaves room for "defa", a
        // count of 4, the zero at index 4 and the guard at 5. Size 0 is handled apart because 0 -
        // 1 would wrap to a huge number.
        size_t fit = s.size == 0 ? 0 : std::min(want.size(), static_cast<size_t>(s.size) - 1);
        if (n != static_cast<int>(fit)) fuzz::Fail("a small buffer got the wrong count");
        if (s.size > 0 && (std::string(buffer.data(), fit) != want.substr(0, fit) || buffer[fit] != '\0'))
          fuzz::Fail("a small buffer got the wrong text");
        if (buffer[static_cast<size_t>(s.size)] != '\x7f') fuzz::Fail("a read wrote past its buffer");
        break;
      }
      case 6: {  // the section list
        platform::Result<std::vector<std::string>> listed = profile::SectionNames(path);
        if (!listed.ok()) fuzz::Fail("the section list failed: " + listed.error());
        const std::vector<std::string>& names = *listed;
        // The names are expected in file order, trimmed but in their own spelling, with repeated
        // and empty ones listed as often as they occur.
        std::vector<std::string> want;
        for (const RefLine& line : ref.lines) {
          if (Understand(line.content).kind != Meaning::Kind::Header) continue;
          std::string t = TrimRef(line.content).substr(1);
          size_t close = t.rfind(']');
          want.push_back(TrimRef(close == std::string::npos ? t : t.substr(0, close)));
        }
        if (names != want) fuzz::Fail("the section list disagrees with the reference");
        break;
      }
    }

    // Everything written so far still reads back as written.
    for (const auto& [k, v] : model) {
      // Runs after every step, reads and refused calls included, so damage to an entry written
      // earlier shows at the step that did it. The folded names serve for the lookup, which also
      // tests that the store ignores case.
      Read got = StoreRead(path, k.first, k.second);
      if (got.found != v.has_value() || (v && got.value != *v)) {
        fuzz::Fail(Describe("a value did not read back as written", k.first, k.second) + ": got \"" + got.value +
                   "\" want \"" + v.value_or("<missing>") + "\"");
      }
    }
  }
  return 0;
}
