/*
 * Limits how often the registered callback runs during one operation. Step and Text drop repeats
 * and pass the rest to Call, which counts calls and remembers an abort. Begin must run before each
 * new operation, or the old count and abort carry over.
 */
#include "core/Throttle.h"

#include <cstring>

namespace dbe {

void ThrottledProgress::Begin() {
    lastPercent_ = -1;
    lastText_.clear();
    calls_ = 0;
    stopped_ = false;
}

bool ThrottledProgress::Call(std::int16_t percent, const std::string& text) {
    if (stopped_) return false;
    // Without a function, or past the cap, work continues unreported.
    if (!reg_->fn || calls_ >= kMaxCallbacks) return true;
    ++calls_;
    ProgressInfo info{};
    info.percent = percent;
    std::size_t n = std::min(text.size(), sizeof info.text - 1);
    std::memcpy(info.text, text.data(), n);
    info.text[n] = '\0';
    std::memcpy(reg_->buffer, &info, sizeof info);
    if (reg_->fn(kCallbackGenProgress, reg_->clientData, reg_->buffer) == kCallbackAbort) stopped_ = true;
    return !stopped_;
}

bool ThrottledProgress::Step(std::uint64_t done, std::uint64_t total) {
    if (stopped_) return false;
    // The fraction is cut off: 1 of 3 gives 33. An empty total counts as finished.
    int percent = total == 0 ? 100 : done >= total ? 100 : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    if (percent == lastPercent_) return true;
    lastPercent_ = percent;
    return Call(static_cast<std::int16_t>(percent), {});
}

bool ThrottledProgress::Text(const std::string& text) {
    if (stopped_) return false;
    if (text == lastText_) return true;
    lastText_ = text;
    // Lets the next step report its percentage again after a new text.
    lastPercent_ = -1;
    return Call(-1, text);
}

}  // namespace dbe
