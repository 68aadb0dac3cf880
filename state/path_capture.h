#pragma once
// Between the JSON parser and the document tree of the saved-document
// reader: takes the first "freq_path" list of each entry of the top-level
// "pieces" list out of the event stream, point by point into a flat path,
// so that a path of millions of points makes no tree value, list or number
// record a point. The tree gets an empty list in its place. A list that is
// not made of [x, y] number pairs alone is handed to the tree after all
// (the pairs already taken go back as the doubles they were read as, all the
// reader asks of them), so the reader finds it and names its fault as in any
// other list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/flat_path.h"
#include "platform/frequency_path.h"
#include "utils/json.h"
#include "utils/sample_memory.h"

namespace tarnel::json {

template <typename Next>
class PathCapture {
public:
    // Events go on to `next`; numbers are read through `numbers` (the
    // tokens the parser gives with kParseNumbersAsStringsFlag) from a text
    // of `text_size` bytes. `read_past` is told the span [begin, end) of the
    // text each taken path covered, once the parser has left it (`offset`
    // gives the parser's place).
    template <typename Offset, typename ReadPast>
    PathCapture(Next& next, OversizedNumbers& numbers, std::size_t text_size, Offset offset, ReadPast read_past)
        : next_(next),
          numbers_(numbers),
          text_size_(text_size),
          offset_(std::move(offset)),
          read_past_(std::move(read_past)) {}

    // The paths taken, by the position of their entry in "pieces"; none for
    // an entry whose path (if any) stands in the tree.
    std::vector<std::optional<frequency::FlatPath>>& paths() { return paths_; }

    bool Null() { return plain() && next_.Null(); }
    bool Bool(bool b) { return plain() && next_.Bool(b); }
    bool Int(int i) { return number(static_cast<double>(i)) || (plain() && next_.Int(i)); }
    bool Uint(unsigned i) { return number(static_cast<double>(i)) || (plain() && next_.Uint(i)); }
    bool Int64(std::int64_t i) { return number(static_cast<double>(i)) || (plain() && next_.Int64(i)); }
    bool Uint64(std::uint64_t i) { return number(static_cast<double>(i)) || (plain() && next_.Uint64(i)); }
    bool Double(double x) { return number(x) || (plain() && next_.Double(x)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        if (state_ == State::point) return numbers_.number_event({s, n}, *this);
        return plain() && next_.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return plain() && next_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        const std::string_view key(s, n);
        if (depth_ == 1 && key == "pieces" && !pieces_seen_) pieces_seen_ = pieces_next_ = true;
        if (depth_ == 3 && in_pieces_ && key == "freq_path" && !path_seen_) path_seen_ = path_next_ = true;
        return next_.Key(s, n, copy);
    }
    bool StartObject() {
        if (!plain()) return false;
        ++depth_;
        return next_.StartObject();
    }
    bool EndObject(rapidjson::SizeType n) {
        --depth_;
        return next_.EndObject(n);
    }
    bool StartArray() {
        if (state_ == State::path) {
            state_ = State::point, coords_ = 0, ++depth_;
            return true;
        }
        const bool pieces = std::exchange(pieces_next_, false);
        const bool path = path_next_;
        if (!plain()) return false;
        ++depth_;
        if (pieces && depth_ == 2) in_pieces_ = true;
        if (path) {
            state_ = State::path;
            begin_ = offset_();
            make_room();
            return true;
        }
        return next_.StartArray();
    }
    bool EndArray(rapidjson::SizeType n) {
        if (state_ == State::point && coords_ == 2) {
            points_.push_back({coord_[0], coord_[1]});
            state_ = State::path, --depth_;
            return true;
        }
        if (state_ == State::path) {
            state_ = State::off, --depth_;
            if (points_.capacity() > 2 * points_.size()) points_.shrink_to_fit();
            if (paths_.size() <= piece_) paths_.resize(piece_ + 1);
            paths_[piece_] = frequency::FlatPath(std::exchange(points_, {}));
            read_past_(begin_, offset_());
            return next_.StartArray() && next_.EndArray(0);
        }
        if (state_ == State::point && !give_back()) return false;
        --depth_;
        if (depth_ == 1) in_pieces_ = false;
        return next_.EndArray(n);
    }

private:
    enum class State { off, path, point };

    // A coordinate of a point being taken; false when the number is not one.
    bool number(double x) {
        if (state_ != State::point || coords_ == 2) return false;
        coord_[coords_++] = x;
        return true;
    }

    // Before a value goes on to the tree: counts the entries of "pieces",
    // ends the wait for the value of a key, and gives a path being taken
    // back to the tree when the value does not belong in it.
    bool plain() {
        if (depth_ == 2 && in_pieces_ && state_ == State::off) ++piece_, path_seen_ = false;
        pieces_next_ = path_next_ = false;
        return state_ == State::off || give_back();
    }

    // Room for as many points as the rest of the text could hold ("[0,0],"
    // a point), up to the most a path can be sampled at, in one block of
    // huge pages: a path of millions of points is then written once, not
    // moved from block to block, and fresh pages, a fault each, are few.
    // Room it does not fill is never touched.
    void make_room() {
        const std::size_t room = std::min<std::size_t>((text_size_ - std::min(begin_, text_size_)) / 6 + 1,
                                                       static_cast<std::size_t>(frequency::kMaxPathPoints));
        points_.reserve(room);
        prefer_huge_pages(points_.data(), points_.capacity() * sizeof(frequency::PathPoint));
    }

    // Hands the tree the path's list as it was parsed so far: the pairs
    // taken, then the point under way.
    bool give_back() {
        const bool in_point = state_ == State::point;
        state_ = State::off;
        bool ok = next_.StartArray();
        for (const auto& p : points_)
            ok = ok && next_.StartArray() && next_.Double(p[0]) && next_.Double(p[1]) && next_.EndArray(2);
        if (in_point) {
            ok = ok && next_.StartArray();
            for (std::size_t i = 0; i < coords_; ++i) ok = ok && next_.Double(coord_[i]);
        }
        points_ = {};
        return ok;
    }

    Next& next_;
    OversizedNumbers& numbers_;
    std::size_t text_size_;
    std::function<std::size_t()> offset_;
    std::function<void(std::size_t, std::size_t)> read_past_;
    std::vector<std::optional<frequency::FlatPath>> paths_;

    unsigned depth_ = 0;        // objects and lists open
    bool pieces_seen_ = false;  // the top level's first "pieces" key passed
    bool pieces_next_ = false;  // its value comes next
    bool in_pieces_ = false;    // inside that value, a list
    std::size_t piece_ = static_cast<std::size_t>(-1);  // the entry of "pieces" under way
    bool path_seen_ = false;    // the entry's first "freq_path" key passed
    bool path_next_ = false;    // its value comes next

    State state_ = State::off;
    std::vector<frequency::PathPoint> points_;
    double coord_[2] = {0, 0};
    std::size_t coords_ = 0;
    std::size_t begin_ = 0;  // where the path's list began in the text
};

}  // namespace tarnel::json
