/*
 * Streams box annotations out of an XML file in one forward pass and turns them into cells with an
 * "OHC" or "IHC" label. Source supplies bytes as UTF-8 and tracks the position for messages;
 * VocReader checks the markup on top of it, alternating between a start tag and the content after
 * it, with the open elements on its own stack. The text of a name or coordinate element is
 * captured while it is the innermost element, stored when it ends, and paired up when the
 * enclosing object closes. Unusable coordinates travel along as states and become errors in
 * data_from_xml, after the whole document has been read. A reader serves one file once, since
 * read() hands its result away.
 */
#include "lib/markup_intake.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "lib/roi.h"
#include "state/cell.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace {

// The elements the reader looks for; everything else is Other.
enum class Tag : std::uint8_t { Object, Name, Bndbox, Xmin, Ymin, Xmax, Ymax, Other };

// Same order as Xmin to Ymax in Tag and as the slots of BoxEntry, so one index k serves all three.
constexpr const char* kCoordinateNames[] = {"xmin", "ymin", "xmax", "ymax"};

Tag tag_of(std::string_view name) {
    // The length test loses nothing: "name" and the four coordinates have 4 letters, "object" and
    // "bndbox" have 6.
    if (name.size() != 4 && name.size() != 6) return Tag::Other;  // most elements, at once
    if (name == "object") return Tag::Object;
    if (name == "name") return Tag::Name;
    if (name == "bndbox") return Tag::Bndbox;
    if (name == "xmin") return Tag::Xmin;
    if (name == "ymin") return Tag::Ymin;
    if (name == "xmax") return Tag::Xmax;
    if (name == "ymax") return Tag::Ymax;
    return Tag::Other;
}

bool is_coordinate(Tag t) { return t == Tag::Xmin || t == Tag::Ymin || t == Tag::Xmax || t == Tag::Ymax; }

// A coordinate of a "bndbox" as far as it has been read.
enum class Coord : std::uint8_t { Missing, NoText, Ok, NotInteger, OutOfRange };

// Slot k belongs to the tag Xmin + k. The state must be looked at before the value, because v
// changes its meaning with it.
struct BoxEntry {
    std::int64_t v[4] = {0, 0, 0, 0};  // the value, or for a bad text its index in the bad texts
    Coord state[4] = {Coord::Missing, Coord::Missing, Coord::Missing, Coord::Missing};
};

// An accepted pair: its object's place in document order, label and box.
struct Pair {
    std::size_t object;
    int label;
    BoxEntry box;
};

// Objects may nest. The ranges run from these starts to the end of names_ and boxes_, so an outer
// object's range also covers the entries of the objects inside it.
struct OpenObject {
    std::size_t object;      // place in document order
    std::size_t first_name;  // its descendants' entries start here
    std::size_t first_box;
};

// Reads the file block by block.
class Source {
public:
    explicit Source(const QString& f) : file_(f) {
        if (!file_.open(QIODevice::ReadOnly))
            throw tarnel::RuntimeError("cannot read " + f.toStdString() + ": " + file_.errorString().toStdString());
        // A block of 1 MB, or the whole of a smaller file.
        buffer_.resize(static_cast<std::size_t>(std::clamp<qint64>(file_.size() + 16, 4096, qint64{1} << 20)));
    }
    // At least n bytes ahead unless the file ends first; false then.
    bool ensure(std::size_t n) {
        if (end_ - pos_ >= n) return true;
        if (eof_) return false;
        // The unread bytes move to the front to make room behind them. This moves the data under
        // any view that ahead() gave out, so such a view must not be used after a call that may
        // refill.
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buffer_.begin());
        end_ -= pos_;
        pos_ = 0;
        // A short read is not the end of the file; reading goes on until n bytes are there or a
        // read gives 0.
        while (end_ < n && !eof_) {
            const qint64 got = file_.read(buffer_.data() + end_, static_cast<qint64>(buffer_.size() - end_));
            if (got < 0) throw tarnel::RuntimeError("cannot read " + file_.fileName().toStdString() + ": " +
                                                    file_.errorString().toStdString());
            if (got == 0) eof_ = true;
            end_ += static_cast<std::size_t>(got);
        }
        return end_ - pos_ >= n;
    }
    // The byte goes through unsigned char so that values from 0x80 up stay positive and cannot be
    // mistaken for the -1 that marks the end.
    int peek() { return ensure(1) ? static_cast<unsigned char>(buffer_[pos_]) : -1; }
    int peek_at(std::size_t k) { return ensure(k + 1) ? static_cast<unsigned char>(buffer_[pos_ + k]) : -1; }
    // Columns count bytes, not characters: a two-byte UTF-8 letter moves the column by 2.
    int get() {
        if (!ensure(1)) return -1;
        const char c = buffer_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return static_cast<unsigned char>(c);
    }
    bool starts_with(std::string_view s) {
        return ensure(s.size()) && std::string_view(buffer_.data() + pos_, s.size()) == s;
    }
    // Skips n bytes known to be ahead and to hold no line break.
    void skip(std::size_t n) {
        // No bounds check here: callers first confirm the bytes with starts_with(), which also
        // loads them.
        pos_ += n;
        column_ += static_cast<std::int64_t>(n);
    }
    // The bytes read but not yet taken: at least one unless the file has ended.
    std::string_view ahead() {
        ensure(1);
        return std::string_view(buffer_.data() + pos_, end_ - pos_);
    }
    // Takes n bytes of ahead(), counting lines for messages.
    void take(std::size_t n) {
        const char* p = buffer_.data() + pos_;
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
        }
        pos_ += n;
    }
    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }

    // Decodes what is left of the file (`unit` bytes a character at least)
    // and reads its UTF-8 form from then on. The whole file is held: only
    // UTF-8 text is read block by block.
    void decode_rest(QStringDecoder& decoder, int unit, const std::string& encoding) {
        // The buffer may already hold bytes beyond the current position, so these come first and
        // the unread remainder of the file is added to them.
        QByteArray raw(buffer_.data() + pos_, static_cast<qsizetype>(end_ - pos_));
        if (!eof_) {
            raw += file_.readAll();
            if (file_.error() != QFileDevice::NoError)
                throw tarnel::RuntimeError("cannot read " + file_.fileName().toStdString() + ": " +
                                           file_.errorString().toStdString());
        }
        const QString text = decoder(raw);
        // Three checks, as each covers another kind of damage: bytes the decoder rejects, a last
        // character cut short (7 bytes of UTF-16 give 7 % 2 = 1), and surrogates without a
        // partner.
        if (decoder.hasError() || raw.size() % unit != 0 || !QStringView(text).isValidUtf16())
            throw tarnel::ValueError("box annotations in " + file_.fileName().toStdString() + " are not " + encoding +
                                     " text");
        // Frees the raw bytes before the UTF-8 copy is made, so that fewer copies of a large file
        // exist at once.
        raw.clear();
        const QByteArray utf8 = text.toUtf8();
        buffer_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        pos_ = 0;
        end_ = buffer_.size();
        // From here ensure() answers from the buffer alone and does not touch the file again.
        // Lines and columns now refer to the UTF-8 form.
        eof_ = true;
    }

private:
    QFile file_;
    std::string buffer_;
    // The unread bytes are [pos_, end_) of buffer_; what lies behind end_ is free space for the
    // next read.
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    // Position of the next byte to be taken, both counted from 1.
    std::int64_t line_ = 1, column_ = 1;
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Each byte from 0x80 up passes, so names with multi-byte characters are read whole without
// decoding them. The -1 of a finished file matches none of these tests, which is what ends the
// loops built on them.
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80; }
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// UTF-8 form of a character reference.
void append_utf8(std::string& out, std::uint32_t cp) {
    // Expects a code point up to 0x10FFFF that is no surrogate; reference() checks this before the
    // call.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For example 0xE9: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Base-10 integer with an optional sign; white space around it is ignored.
Coord parse_integer(std::string_view s, std::int64_t& value) {
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // from_chars takes a "-" but no "+", so a plus is dropped and a minus carried over: "+12" is
    // parsed as "12", "-12" as it stands.
    std::string digits;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (s[0] == '-') digits = "-";
        s.remove_prefix(1);
    }
    // Blank text and a sign on its own both end here.
    if (s.empty()) return Coord::NotInteger;
    // Checked before the conversion, so that a long text with a stray letter counts as no integer
    // rather than out of range, and a second sign as in "+-5" is refused.
    for (char c : s)
        if (c < '0' || c > '9') return Coord::NotInteger;
    digits += s;  // parsed with its sign, so that the most negative value fits
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (res.ec == std::errc::result_out_of_range) return Coord::OutOfRange;
    return res.ec == std::errc() ? Coord::Ok : Coord::NotInteger;
}

// One pass over the file. Memory: the names of the open elements, and the
// names and boxes of the outermost open object only.
class VocReader {
public:
    VocReader(const QString& f) : path_(f), in_(f) {}

    std::vector<Pair> read() {
        // Has to come first: the encoding is judged from the first bytes of the file, and all
        // later tests compare UTF-8 text.
        to_utf8();
        bool root_seen = false;
        for (;;) {
            const int c = in_.peek();
            if (c < 0) break;
            if (c == '<') {
                // The specific openings are tested before the general "<!" below, which would
                // otherwise reject comments as well.
                if (in_.starts_with("<?")) {
                    processing_instruction();
                } else if (in_.starts_with("<!--")) {
                    comment();
                } else if (in_.starts_with("<!DOCTYPE")) {
                    // With no document type there are no declared entities either, which is why
                    // reference() knows the five built-in names and numeric references only.
                    throw tarnel::ValueError("document type declarations are not accepted in box annotations (" +
                                             where() + ")");
                } else if (in_.starts_with("<!") || in_.starts_with("</")) {
                    fail("unexpected markup outside the root element");
                } else {
                    if (root_seen) fail("extra content at the end of the document");
                    root_seen = true;
                    // Comes back when the root has closed, so the loop then accepts nothing but
                    // white space, comments and processing instructions.
                    element();
                }
            } else if (is_space(c)) {
                in_.get();
            } else {
                fail(root_seen ? "extra content at the end of the document" : "text before the root element");
            }
        }
        if (!root_seen) fail("no root element");
        // Pairs are added when an object closes, so an inner object's come before those of the
        // object around it: with object 1 inside object 0 the list starts with 1. Sorting restores
        // the order of the start tags, and being stable it keeps the order of pairs within an
        // object.
        std::stable_sort(pairs_.begin(), pairs_.end(), [](const Pair& a, const Pair& b) { return a.object < b.object; });
        return std::move(pairs_);
    }

    // `k` is the value v of a coordinate in state NotInteger or OutOfRange. The texts stay with
    // the reader, so it must outlive the use of its pairs.
    const std::string& bad_text(std::int64_t k) const { return bad_texts_[static_cast<std::size_t>(k)]; }

private:
    [[noreturn]] void fail(const std::string& reason) {
        // The position is where reading stands now, so callers that scan ahead in the buffer take
        // the bytes up to the fault first.
        throw tarnel::ValueError("not well-formed XML: " + reason + " (" + where() + ")");
    }
    std::string where() const {
        return path_.toStdString() + ", line " + tarnel::text::of(in_.line()) + ", column " +
               tarnel::text::of(in_.column());
    }

    // The text's encoding from its byte-order mark, its first characters or
    // the encoding its declaration names; text in another than UTF-8 is
    // turned into UTF-8 before it is read.
    void to_utf8() {
        using namespace std::string_view_literals;
        using E = QStringConverter::Encoding;
        struct Mark {
            std::string_view bytes;
            std::size_t skip;  // the byte-order mark's length, none for a bare "<"
            E encoding;
            int unit;
            const char* name;
        };
        // Four-byte forms before the two-byte ones they begin with.
        static const Mark marks[] = {
            {"\xEF\xBB\xBF"sv, 3, E::Utf8, 1, "UTF-8"},
            {"\x00\x00\xFE\xFF"sv, 4, E::Utf32BE, 4, "UTF-32"},
            {"\xFF\xFE\x00\x00"sv, 4, E::Utf32LE, 4, "UTF-32"},
            {"\xFE\xFF"sv, 2, E::Utf16BE, 2, "UTF-16"},
            {"\xFF\xFE"sv, 2, E::Utf16LE, 2, "UTF-16"},
            {"\x00\x00\x00<"sv, 0, E::Utf32BE, 4, "UTF-32"},
            {"<\x00\x00\x00"sv, 0, E::Utf32LE, 4, "UTF-32"},
            {"\x00<"sv, 0, E::Utf16BE, 2, "UTF-16"},
            {"<\x00"sv, 0, E::Utf16LE, 2, "UTF-16"},
        };
        for (const Mark& m : marks) {
            if (!in_.starts_with(m.bytes)) continue;
            in_.skip(m.skip);
            // The mark settles the encoding; a declaration that names another one is then not
            // consulted.
            if (m.encoding == E::Utf8) return;
            QStringDecoder decoder(m.encoding, QStringConverter::Flag::Stateless);
            in_.decode_rest(decoder, m.unit, m.name);
            return;
        }
        const std::optional<std::string> declared = declared_encoding();
        // Without a mark or a named encoding the bytes are read as UTF-8, as XML prescribes.
        if (!declared) return;
        std::string name;
        for (char c : *declared) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // ASCII is a part of UTF-8, so such files need no conversion and are still read block by
        // block.
        if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") return;
        // Getting here means the declaration was legible as single bytes, which text in these
        // multi-byte encodings would not be.
        if (name.starts_with("utf-16") || name.starts_with("utf-32") || name.starts_with("ucs-") ||
            name.starts_with("iso-10646-ucs"))
            throw tarnel::ValueError("box annotations in " + path_.toStdString() + " name the encoding " + *declared +
                                     " but are not written in it");
        QStringDecoder decoder(declared->c_str(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid())
            throw tarnel::ValueError("box annotations in " + path_.toStdString() + " name the encoding \"" +
                                     *declared + "\", which cannot be read");
        in_.decode_rest(decoder, 1, *declared);
    }

    // The encoding an XML declaration at the start names, if any.
    std::optional<std::string> declared_encoding() {
        // The result is not needed: a file shorter than this is simply looked at as far as it
        // goes.
        in_.ensure(1024);  // a declaration is short
        const std::string_view s = in_.ahead();
        // The white space after "<?xml" tells the declaration from other instructions that begin
        // alike, such as "<?xml-stylesheet". Nothing is taken here; read() later passes over the
        // declaration like any processing instruction.
        if (!s.starts_with("<?xml") || s.size() < 6 || !is_space(static_cast<unsigned char>(s[5]))) return std::nullopt;
        const std::string_view declaration = s.substr(0, s.find("?>"));
        std::size_t at = declaration.find("encoding");
        if (at == std::string_view::npos) return std::nullopt;
        at += 8;
        const auto skip_spaces = [&] {
            while (at < declaration.size() && is_space(static_cast<unsigned char>(declaration[at]))) ++at;
        };
        skip_spaces();
        if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
        ++at;
        skip_spaces();
        if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return std::nullopt;
        // The closing quote must be the same character as the opening one.
        const std::size_t end = declaration.find(declaration[at], at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // Returned as a copy, because the view into the buffer does not survive the next refill or
        // decode_rest().
        return std::string(declaration.substr(at + 1, end - at - 1));
    }

    void expect(std::string_view s, const char* reason) {
        if (!in_.starts_with(s)) fail(reason);
        // skip() leaves the line count alone, so `s` must not contain a line break.
        in_.skip(s.size());
    }
    // A character allowed in XML text (bytes of multi-byte characters pass).
    int char_of_text(int c) {
        // Also takes the -1 of a finished file, so loops that pass each byte of get() through here
        // cannot run on past the end.
        if (c < 0) fail("premature end of document");
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') fail("a control character is not allowed");
        return c;
    }
    // The length of the run of text at the start of `s` that holds neither
    // stop byte; ValueError for a control character in it.
    std::size_t text_run(std::string_view s, char stop, char other_stop) {
        std::size_t i = 0;
        for (; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == stop || c == other_stop) break;
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                // Moves the position to the offending character, so that the message names its
                // line and column.
                in_.take(i);
                fail("a control character is not allowed");
            }
        }
        return i;
    }
    // Skips up to and past `end`.
    void until(std::string_view end, const char* what) {
        for (;;) {
            const std::string_view s = in_.ahead();
            if (s.empty()) fail(std::string("unterminated ") + what);
            // Jumps to the next byte that could begin `end`, instead of testing for `end` at each
            // position.
            const std::size_t n = text_run(s, end[0], end[0]);
            in_.take(n);
            // The whole buffered part was consumed without a candidate; the next ahead() loads
            // more.
            if (n == s.size()) continue;
            if (in_.starts_with(end)) break;
            // Goes on by a single byte, since the real end may overlap a false start: in "--->"
            // the first dash fails and "-->" matches from the second.
            in_.get();
        }
        in_.skip(end.size());
    }
    void processing_instruction() { until("?>", "processing instruction"); }
    void comment() {
        // The opening is passed first, so that its own dashes cannot count towards the closing
        // "-->".
        in_.skip(4);
        until("-->", "comment");
    }
    std::string name() {
        std::string out;
        if (!is_name_start(in_.peek())) fail("a name was expected");
        for (;;) {  // in runs of the buffer, which may end inside a name
            const std::string_view s = in_.ahead();
            std::size_t n = 0;
            while (n < s.size() && is_name_char(static_cast<unsigned char>(s[n]))) ++n;
            out.append(s.substr(0, n));
            in_.take(n);
            // A run that stops before the end of the buffered bytes is complete. One that reaches
            // it may continue in the next block, so another round is needed, and an empty view
            // then means the file has ended.
            if (n < s.size() || s.empty()) return out;
        }
    }
    void spaces() {
        while (is_space(in_.peek())) in_.get();
    }
    // After "&": appends the character a reference stands for.
    void reference(std::string* out) {
        std::string ref;
        for (int c; (c = in_.get()) != ';';) {
            // The limit keeps a stray "&" from swallowing the text up to some distant ";". The
            // longest usual form, "#x10FFFF", has 8 characters.
            if (c < 0 || ref.size() > 16) fail("an unterminated entity reference");
            ref += static_cast<char>(c);
        }
        std::string value;
        if (ref == "lt") value = "<";
        else if (ref == "gt") value = ">";
        else if (ref == "amp") value = "&";
        else if (ref == "apos") value = "'";
        else if (ref == "quot") value = "\"";
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            // "#65" and "#x41" both give 65, the letter A. The pointer test below rejects digits
            // followed by something else, and the unsigned type makes from_chars refuse a minus
            // sign.
            const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp <= 0xDFFF) || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') ||
                cp == 0xFFFE || cp == 0xFFFF)
                fail("an invalid character reference &" + ref + ";");
            append_utf8(value, cp);
        } else {
            fail("the entity &" + ref + "; is not declared");
        }
        // `out` may be null; the reference is then checked but its character dropped.
        if (out) *out += value;
    }

    // Character data directly inside the innermost open element.
    void text(std::string_view s) {
        // Text of elements that nobody asked for is dropped here, so callers need not check first.
        if (!capturing_) return;
        has_text_ = true;
        // A name is only ever compared with "OHC" and "IHC".
        if (capture_tag_ == Tag::Name && text_.size() > 3) return;
        // Text can arrive in several pieces, split by references, CDATA sections or long runs, and
        // is joined here.
        text_ += s;
    }
    void end_capture() {
        // Called when a child starts and when the element ends, whichever is first; text after a
        // first child is therefore ignored. The second call finds nothing to do.
        if (!capturing_) return;
        capturing_ = false;
        if (capture_tag_ == Tag::Name) {
            // The comparison is exact, so a name with white space around it gets 0. It keeps its
            // slot in names_ all the same, so the names after it still meet the right boxes.
            names_[capture_index_] = !has_text_ ? 0 : text_ == "OHC" ? 1 : text_ == "IHC" ? 2 : 0;
        } else {
            BoxEntry& b = boxes_[capture_index_];
            // Tag distance from Xmin: Ymax gives slot 3.
            const std::size_t k = static_cast<std::size_t>(capture_tag_) - static_cast<std::size_t>(Tag::Xmin);
            if (!has_text_) {
                b.state[k] = Coord::NoText;
            } else {
                b.state[k] = parse_integer(text_, b.v[k]);
                if (b.state[k] != Coord::Ok) {
                    // The slot now points at the offending text, kept for the message that
                    // data_from_xml may have to give.
                    b.v[k] = static_cast<std::int64_t>(bad_texts_.size());
                    bad_texts_.push_back(text_);
                }
            }
        }
        text_.clear();
        has_text_ = false;
    }

    // The open elements: each name, then its tag, then the name's length (one
    // byte, or 255 and four more).
    void push(const std::string& n, Tag tag) {
        // The length goes last so that the stack can be read from its end. "name" with Tag::Name
        // takes 6 bytes: four letters, 1, 4; pop() removes 1 + 1 + 4 again.
        open_ += n;
        open_ += static_cast<char>(tag);
        if (n.size() < 255) {
            open_ += static_cast<char>(n.size());
        } else {
            const auto len = static_cast<std::uint32_t>(n.size());
            open_.append(reinterpret_cast<const char*>(&len), 4);
            open_ += static_cast<char>(255);
        }
        ++depth_;
    }
    // This and the other top_ methods need at least one open element.
    std::size_t top_length() const {
        const auto last = static_cast<unsigned char>(open_.back());
        if (last < 255) return last;
        std::uint32_t len;
        // Copied bytewise, as the four bytes may lie at any address and need not be aligned for an
        // integer.
        std::copy_n(open_.data() + open_.size() - 5, 4, reinterpret_cast<char*>(&len));
        return len;
    }
    std::size_t top_suffix() const { return static_cast<unsigned char>(open_.back()) < 255 ? 1 : 5; }
    Tag top_tag() const { return static_cast<Tag>(open_[open_.size() - top_suffix() - 1]); }
    // The view points into open_ and ends its life with the next push() or pop().
    std::string_view top_name() const {
        const std::size_t len = top_length();
        return std::string_view(open_).substr(open_.size() - top_suffix() - 1 - len, len);
    }
    void pop() {
        open_.resize(open_.size() - top_suffix() - 1 - top_length());
        --depth_;
    }

    bool prefix_declared(std::string_view prefix) const {
        // XML binds this prefix itself, so documents may use it undeclared.
        if (prefix == "xml") return true;
        for (const auto& d : prefixes_)
            if (d.first == prefix) return true;
        return false;
    }

    // From "<" of the root element to the end of the document's element.
    void element() {
        // A loop in place of recursion: deep nesting costs bytes in open_, not call stack.
        // content() returns either before a start tag or with depth_ at 0.
        for (;;) {
            start_tag();
            if (depth_ == 0) return;  // an empty root element
            content();
            if (depth_ == 0) return;
        }
    }

    // "<name attributes>" or "<name attributes/>".
    void start_tag() {
        in_.get();  // '<'
        const std::string n = name();
        bool default_set = false, default_namespace = default_namespace_;
        for (;;) {
            // Noted before spaces() takes the white space, so that two attributes run together, as
            // in a="1"b="2", are refused.
            const bool spaced = is_space(in_.peek());
            spaces();
            const int c = in_.peek();
            if (c == '>' || c == '/') break;
            if (!spaced) fail("a space is needed between attributes");
            const std::string attribute = name();
            spaces();
            expect("=", "an attribute needs a value");
            spaces();
            const int quote = in_.get();
            if (quote != '"' && quote != '\'') fail("an attribute value must be quoted");
            std::string value;
            // Runs to the quote that opened the value, so the other kind may appear inside. A
            // quote written as a reference goes into the value without ending it.
            for (int v; (v = in_.get()) != quote;) {
                if (v == '<') fail("\"<\" in an attribute value");
                if (v == '&')
                    reference(&value);
                else
                    value += static_cast<char>(char_of_text(v));
            }
            if (attribute == "xmlns") {
                default_set = true;
                // xmlns="" takes the default namespace away again for this element and its
                // descendants.
                default_namespace = !value.empty();
            } else if (attribute.rfind("xmlns:", 0) == 0) {
                // The element is not pushed yet, so depth_ + 1 is the depth it will have; closed()
                // compares with that. The 6 is the length of "xmlns:".
                prefixes_.emplace_back(attribute.substr(6), depth_ + 1);
            }
        }
        // There is one capture at a time, so the parent's must be stored before opened() can start
        // another.
        end_capture();  // a child closes its parent's own text
        // Tested after the attributes, because the tag itself may declare the prefix its name
        // uses.
        const auto colon = n.find(':');
        if (colon != std::string::npos && !prefix_declared(std::string_view(n).substr(0, colon)))
            fail("the namespace prefix " + n.substr(0, colon) + " is not declared");
        // Keeps the outer value, so that closed() can put it back when this element ends.
        if (default_set) defaults_.emplace_back(depth_ + 1, default_namespace_);
        if (default_set) default_namespace_ = default_namespace;
        // Elements in a namespace are not the ones looked for, even if their local name matches.
        const Tag tag = colon != std::string::npos || default_namespace_ ? Tag::Other : tag_of(n);
        // Parent and box are read before push() and opened() change the tops of the stacks.
        const Tag parent = depth_ ? top_tag() : Tag::Other;
        const std::size_t parent_box = boxes_open_.empty() ? 0 : boxes_open_.back();
        push(n, tag);
        opened(tag, parent, parent_box);
        if (in_.peek() == '/') {
            expect("/>", "\"/\" must end a tag");
            // An empty element goes the same way as one with an end tag: its capture, if any, is
            // stored as having no text.
            closed();
        } else {
            in_.get();  // '>'
        }
    }

    // A start tag is read; `tag` is pushed.
    void opened(Tag tag, Tag parent, std::size_t parent_box) {
        if (tag == Tag::Object) {
            // The number is given at the start tag, so an outer object has a lower one than those
            // inside it.
            objects_.push_back({objects_seen_++, names_.size(), boxes_.size()});
        } else if (!objects_.empty() && tag == Tag::Name) {
            capturing_ = true;
            capture_tag_ = tag;
            capture_index_ = names_.size();
            // The slot is reserved at the start tag, which keeps names_ in document order;
            // end_capture() fills in the label.
            names_.push_back(0);
        } else if (!objects_.empty() && tag == Tag::Bndbox) {
            boxes_open_.push_back(boxes_.size());
            boxes_.emplace_back();
        } else if (is_coordinate(tag) && parent == Tag::Bndbox && !objects_.empty()) {
            // A coordinate counts only as a direct child of "bndbox", while names and boxes count
            // at any depth inside an object.
            const std::size_t k = static_cast<std::size_t>(tag) - static_cast<std::size_t>(Tag::Xmin);
            if (boxes_[parent_box].state[k] == Coord::Missing) {  // the first child of that name only
                // No longer Missing, so a second element of the same name in this box is passed
                // over, even if the first turns out empty.
                boxes_[parent_box].state[k] = Coord::NoText;
                capturing_ = true;
                capture_tag_ = tag;
                capture_index_ = parent_box;
            }
        }
    }

    // The innermost open element ends.
    void closed() {
        // Must precede the pairing below, which reads the labels and coordinates stored by it.
        end_capture();
        const Tag tag = top_tag();
        // A box outside any object was never put on the stack; the objects inside it have closed
        // by now, so objects_ is empty then and the pop is left out.
        if (tag == Tag::Bndbox && !objects_.empty()) boxes_open_.pop_back();
        if (tag == Tag::Object) {
            const OpenObject o = objects_.back();
            objects_.pop_back();
            // The first name goes with the first box, the second with the second, and so on; with
            // three names and two boxes the third name is dropped.
            const std::size_t n = std::min(names_.size() - o.first_name, boxes_.size() - o.first_box);
            // Label 0 is passed over but uses up its box: for the names OHC, other, IHC the first
            // and third box are taken.
            for (std::size_t p = 0; p < n; ++p)
                if (const int label = names_[o.first_name + p]) pairs_.push_back({o.object, label, boxes_[o.first_box + p]});
            // Objects still open around this one need the entries for their own pairing, so
            // clearing waits for the outermost.
            if (objects_.empty()) {  // nothing of this object is needed any more
                names_.clear();
                boxes_.clear();
            }
        }
        while (!prefixes_.empty() && prefixes_.back().second == depth_) prefixes_.pop_back();
        // At most one entry per element, unlike the prefixes, of which one tag can declare
        // several.
        if (!defaults_.empty() && defaults_.back().first == depth_) {
            default_namespace_ = defaults_.back().second;
            defaults_.pop_back();
        }
        // Last, since the comparisons above need the depth of the closing element.
        pop();
    }

    // Content up to the next start tag, or until the root element closes.
    void content() {
        // Gathers text between two flushes. It has to be flushed before a start or end tag is
        // handled, as both end the capture it belongs to.
        std::string chunk;
        auto flush = [&] {
            if (!chunk.empty()) text(chunk);
            chunk.clear();
        };
        for (;;) {
            const int c = in_.peek();
            if (c < 0) fail("premature end of document");
            if (c == '<') {
                const int next = in_.peek_at(1);
                if (next != '/' && next != '!' && next != '?') {
                    flush();
                    return;  // a start tag
                }
                if (next == '/') {
                    flush();
                    in_.skip(2);
                    // The name of the open element, byte for byte, and no more.
                    const std::string_view open = top_name();
                    // The test of the following byte keeps "</names>" from closing "name".
                    if (in_.starts_with(open) && !is_name_char(in_.peek_at(open.size()))) {
                        in_.skip(open.size());
                    } else {
                        const std::string n = name();
                        fail("the end tag " + n + " does not match " + std::string(open));
                    }
                    spaces();
                    expect(">", "\">\" must end an end tag");
                    closed();
                    if (depth_ == 0) return;
                } else if (in_.starts_with("<!--")) {
                    // Neither flushes nor ends the capture, so text on both sides joins: "OH<!-- x
                    // -->C" is read as "OHC".
                    comment();
                } else if (in_.starts_with("<![CDATA[")) {
                    flush();
                    in_.skip(9);
                    while (!in_.starts_with("]]>")) chunk += static_cast<char>(char_of_text(in_.get()));
                    in_.skip(3);
                    // Needed here because flush() passes on no empty chunk, so text() would not be
                    // called for an empty section.
                    if (capturing_) has_text_ = true;  // an empty section is text too
                    flush();
                } else if (in_.starts_with("<?")) {
                    processing_instruction();
                } else {
                    fail("unexpected declaration inside an element");
                }
            } else if (c == '&') {
                in_.get();
                reference(&chunk);
            } else {
                // A run of plain text, kept only when it is an element's own text.
                const std::string_view s = in_.ahead();
                const std::size_t n = text_run(s, '<', '&');
                // Copied before take(): the view is good as long as the buffer is not refilled.
                if (capturing_) chunk.append(s.substr(0, n));
                in_.take(n);
                // Long text is handed over in parts, so that text() can drop the excess of a name
                // early.
                if (chunk.size() >= 4096) flush();
            }
        }
    }

    QString path_;
    Source in_;
    // Stack of the open elements in one string, in the layout push() writes.
    std::string open_;
    // Number of open elements; the root has depth 1.
    std::size_t depth_ = 0;
    // Whether a default namespace applies at the current place.
    bool default_namespace_ = false;
    std::vector<std::pair<std::size_t, bool>> defaults_;         // (depth that set it, the value before)
    std::vector<std::pair<std::string, std::size_t>> prefixes_;  // (prefix, depth that declared it)

    std::size_t objects_seen_ = 0;
    std::vector<OpenObject> objects_;
    std::vector<std::uint8_t> names_;  // labels of the open objects' names: 0 none, 1 OHC, 2 IHC
    std::vector<BoxEntry> boxes_;
    // Indices into boxes_ of the "bndbox" elements now open, innermost last.
    std::vector<std::size_t> boxes_open_;
    std::vector<Pair> pairs_;
    std::vector<std::string> bad_texts_;

    bool capturing_ = false;
    // Tells an element without text from one with an empty CDATA section, for both of which text_
    // is empty.
    bool has_text_ = false;
    Tag capture_tag_ = Tag::Other;
    // Index into names_ when capture_tag_ is Name, otherwise into boxes_.
    std::size_t capture_index_ = 0;
    std::string text_;
};

}  // namespace

// Box i belongs to label i; labels are 1 for "OHC" and 2 for "IHC".
std::pair<std::vector<VocBox>, std::vector<int>> data_from_xml(const QString& f) {
    VocReader reader(f);
    const std::vector<Pair> pairs = reader.read();
    std::vector<VocBox> boxes;
    std::vector<int> labels;
    boxes.reserve(pairs.size());
    labels.reserve(pairs.size());
    for (const Pair& p : pairs) {
        VocBox box{};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string context = "\"" + std::string(kCoordinateNames[k]) + "\" of a box of object " +
                                        tarnel::text::of(p.object) + " in " + f.toStdString();
            // Judged here and not while reading, so a faulty coordinate matters only in a box that
            // was paired with a known label. Markup errors anywhere in the document are reported
            // before it.
            switch (p.box.state[k]) {
                case Coord::Missing: throw tarnel::ValueError("missing " + context);
                case Coord::NoText: throw tarnel::ValueError("no text in " + context);
                case Coord::NotInteger:
                    throw tarnel::ValueError(context + " must be a base-10 integer, not \"" +
                                             reader.bad_text(p.box.v[k]) + "\"");
                case Coord::OutOfRange:
                    throw tarnel::ValueError(context + " is out of range: \"" + reader.bad_text(p.box.v[k]) +
                                             "\" is not from -9223372036854775808 to 9223372036854775807");
                case Coord::Ok: box[k] = p.box.v[k]; break;
            }
        }
        boxes.push_back(box);
        labels.push_back(p.label);
    }
    return {std::move(boxes), std::move(labels)};
}

std::vector<std::shared_ptr<Cell>> cells_from_xml(const QString& f, const std::shared_ptr<Piece>& parent,
                                                  std::size_t* skipped) {
    const auto [boxes, labels] = data_from_xml(f);
    std::vector<std::shared_ptr<Cell>> cells;
    cells.reserve(boxes.size());
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const VocBox b = rising_box(boxes[i]);
        // Without a parent there is no image to measure against, so the largest integer stands in
        // for both sides.
        constexpr std::int64_t kAnySize = std::numeric_limits<std::int64_t>::max();
        if (!box_meets_image(b, parent ? parent->image.cols() : kAnySize, parent ? parent->image.rows() : kAnySize)) {
            ++left_out;
            continue;
        }
        const tarnel::Coords<4> bbox{b[0], b[1], b[2], b[3]};  // integers, as written
        // Numbered by the cells made so far, not by i, so numbers have no gaps: if the second of
        // three boxes is left out, the third becomes cell 1. The label still comes from position
        // i.
        cells.push_back(std::make_shared<Cell>(static_cast<std::int64_t>(cells.size()), parent, 1.0, bbox,
                                               labels[i] == 1 ? "OHC" : "IHC"));
    }
    // `skipped` may be null, and is left untouched when reading throws.
    if (skipped) *skipped = left_out;
    return cells;
}
