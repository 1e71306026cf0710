#pragma once

// Answers typed at the prompts of one test: standard input replaced for the
// object's lifetime by a terminal the text is typed at (a pseudo-terminal on
// POSIX), or by a pipe that holds it where a test has no console to type at
// (Windows under Wine).

#include <memory>
#include <string>

#include "util/prompt.hpp"

namespace velto::test {

class TypedInput {
public:
    // Whether the input ends after the text (as at Ctrl-D or a closed pipe).
    enum class End { Open, Closed };
    explicit TypedInput(std::string text, End end = End::Open);
    ~TypedInput();
    TypedInput(const TypedInput&) = delete;
    TypedInput& operator=(const TypedInput&) = delete;

    // The policy of a run without --yes in which a person answers: as the
    // process sees its terminal, or as the prompts' seam says it where the
    // input is a pipe.
    util::PromptPolicy policy() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace velto::test
