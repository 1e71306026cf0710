#pragma once

// Standard input as the prompts need it: raw reads, and a terminal mode
// without echo for secrets.

#include <cstddef>
#include <memory>
#include <span>

#include "errors/errors.hpp"

namespace velto::util {

// Read up to `buffer.size()` bytes of standard input; return 0 at its end.
// Only the program's own interrupt handlers cut a read short (they ask for no
// restarts), so that fails with "interrupted": the user wants to stop. Other
// failures read "read /dev/stdin: <reason>".
Result<std::size_t> ReadStdin(std::span<char> buffer);

// Switches echo and line editing off on the terminal of standard input for
// its lifetime, and puts the previous mode back on every way out.
class HiddenInput {
public:
    // Fail with "tcsetattr /dev/stdin: <reason>" when the mode cannot be read
    // or changed.
    static Result<HiddenInput> Start();

    HiddenInput(HiddenInput&&) noexcept;
    HiddenInput& operator=(HiddenInput&&) = delete;
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput();

private:
    struct Saved;  // the previous mode, in the system's own form
    explicit HiddenInput(std::unique_ptr<Saved> saved);
    std::unique_ptr<Saved> m_saved;
};

}  // namespace velto::util
