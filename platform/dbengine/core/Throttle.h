#pragma once
// The progress the core hands to formats: it fills the caller's buffer and calls the registered
// function, at most about a hundred times per operation.

#include <cstdint>
#include <string>

#include "core/Format.h"

namespace dbe {

struct CallbackRegistration {
    ProgressCallback fn = nullptr;
    std::uintptr_t clientData = 0;
    void* buffer = nullptr;
};

class ThrottledProgress final : public Progress {
public:
    // Callbacks per operation, texts and steps together.
    static constexpr int kMaxCallbacks = 110;

    explicit ThrottledProgress(const CallbackRegistration* reg) : reg_(reg) {}

    void Begin();   // a new operation starts
    bool Step(std::uint64_t done, std::uint64_t total) override;
    bool Text(const std::string& text) override;

private:
    bool Call(std::int16_t percent, const std::string& text);

    const CallbackRegistration* reg_;
    int lastPercent_ = -1;
    std::string lastText_;
    int calls_ = 0;
    bool stopped_ = false;
};

}  // namespace dbe
