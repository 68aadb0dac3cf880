#pragma once
// A progress indicator on standard output: one line, rewritten in place
// ("\r") at most once per whole percent, so a long loop pays a comparison per
// step and at most a hundred writes in all.
#include <cstdint>
#include <iostream>
#include <string>

#include "utils/text_form.h"

namespace tarnel {

class ConsoleProgress {
public:
    // Shows "<label>: 0 of <total>".
    ConsoleProgress(std::string label, std::uint64_t total, std::ostream& out = std::cout)
        : label_(std::move(label)), total_(total), out_(out) {
        show();
    }

    // One more step done.
    void advance() {
        ++done_;
        if (done_ >= next_) show();
    }

    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    // A loop left early (by an exception) still ends its line, with the count
    // it reached, so the next output starts on a line of its own.
    ~ConsoleProgress() {
        if (!finished_) finish();
    }

    // Ends the line with the count reached and `suffix`.
    void finish(const std::string& suffix = "") {
        finished_ = true;
        out_ << "\r" << label_ << ": " << text::of(done_) << " of " << text::of(total_) << suffix << std::endl;
    }

private:
    void show() {
        out_ << "\r" << label_ << ": " << text::of(done_) << " of " << text::of(total_) << std::flush;
        // The next whole percent (every step when there are fewer than a hundred).
        const std::uint64_t percent = total_ ? done_ * 100 / total_ + 1 : 1;
        next_ = (percent * total_ + 99) / 100;
        if (next_ <= done_) next_ = done_ + 1;
    }

    std::string label_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t next_ = 1;
    bool finished_ = false;
    std::ostream& out_;
};

}  // namespace tarnel
