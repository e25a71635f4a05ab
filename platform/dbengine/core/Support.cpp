/*
 * Finds files whose names may differ from the wanted one in ASCII letter case, and supplies a
 * progress sink that lets every operation run on. Both lookups list the directory through Env,
 * compare names without case and return the least match in byte order that exists as a file. An
 * empty result means either that nothing matched or that the directory could not be listed.
 */
#include <algorithm>

#include "core/Format.h"

namespace dbe {
namespace {

class NullProgress final : public Progress {
public:
    bool Step(std::uint64_t, std::uint64_t) override { return true; }
    bool Text(const std::string&) override { return true; }
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace

Progress* NoProgress() {
    // One stateless object serves all callers, who must not delete it.
    static NullProgress progress;
    return &progress;
}

std::string FindFileNoCase(Env* env, const std::string& dir, const std::string& name) {
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (name.empty() || name.find('/') != std::string::npos) return {};
    // The exact spelling wins before the directory is listed; in the sorted matches "A.DBF" would
    // come before "a.dbf".
    if (env->FileExists(prefix + name)) return name;
    std::vector<std::string> names;
    if (!env->ListDirectory(prefix.empty() ? "." : prefix, &names).ok()) return {};
    // The least in byte order, so that a directory holding both "a.dbf" and "A.DBF" always gives
    // the same one.
    std::vector<const std::string*> matches;
    for (const std::string& n : names)
        if (EqualNoCase(n, name)) matches.push_back(&n);
    std::sort(matches.begin(), matches.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* n : matches)
        if (env->FileExists(prefix + *n)) return *n;
    return {};
}

std::string OtherFileNoCase(Env* env, const std::string& dir, const std::string& name) {
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::vector<std::string> names;
    if (!env->ListDirectory(prefix.empty() ? "." : prefix, &names).ok()) return {};
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        // Skips `name` itself, so a result means a second file exists under another case.
        if (n != name && EqualNoCase(n, name) && env->FileExists(prefix + n)) return n;
    }
    return {};
}

}  // namespace dbe
