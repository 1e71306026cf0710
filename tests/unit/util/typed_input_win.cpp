#include <windows.h>

#include <gtest/gtest.h>

#include "typed_input.hpp"

namespace velto::test {

// A pipe on the standard input handle, which is what the prompts read; its
// writing end is closed after the text when the input is to end there.
struct TypedInput::Parts {
    HANDLE read = nullptr, write = nullptr, saved = nullptr;
};

TypedInput::TypedInput(std::string text, End end) : m_parts(std::make_unique<Parts>()) {
    Parts& p = *m_parts;
    EXPECT_TRUE(::CreatePipe(&p.read, &p.write, nullptr, 0));
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(p.write, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    if (end == End::Closed) {
        ::CloseHandle(p.write);
        p.write = nullptr;
    }
    p.saved = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, p.read);
}

TypedInput::~TypedInput() {
    Parts& p = *m_parts;
    ::SetStdHandle(STD_INPUT_HANDLE, p.saved);
    ::CloseHandle(p.read);
    if (p.write) ::CloseHandle(p.write);
}

// The seam: a pipe is no console, so the policy says that a person answers.
util::PromptPolicy TypedInput::policy() const {
    return {.AutoConfirm = false, .interactive = true};
}

}  // namespace velto::test
