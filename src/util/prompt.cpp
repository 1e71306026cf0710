#include "util/prompt.hpp"

#include <fmt/format.h>

#include <cctype>

#include "console/console.hpp"
#include "util/terminal_input.hpp"
#include "util/text.hpp"

namespace velto::util {

namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Read up to and including the first line feed through a 4096-byte buffer;
// whatever the buffer took in beyond that line is dropped with it. Input that
// ends before a line feed fails with "EOF" and drops the partial line.
Result<std::string> readLine() {
    std::string line;
    char buffer[4096];
    for (;;) {
        VELTO_TRY(n, ReadStdin(buffer));
        if (n == 0) return Fail("EOF");
        std::string_view chunk(buffer, n);
        if (auto nl = chunk.find('\n'); nl != std::string_view::npos) {
            line.append(chunk.substr(0, nl + 1));
            return line;
        }
        line.append(chunk);
    }
}

// Read a hidden answer byte by byte (echo already off): backspace (or DEL,
// which most terminals send for it) erases, Enter ends the answer.
Result<std::string> readHidden() {
    std::string answer;
    for (;;) {
        char c;
        VELTO_TRY(n, ReadStdin(std::span<char>(&c, 1)));
        if (n == 0) {
            if (answer.empty()) return Fail("EOF");
            return answer;
        }
        if (c == '\r' || c == '\n') return answer;
        if (c == '\b' || c == 0x7f) {
            if (!answer.empty()) answer.pop_back();
            continue;
        }
        answer.push_back(c);
    }
}

// No secret is that long; a longer line is the wrong input piped in, and
// reading it whole would only fill memory.
constexpr std::size_t kLongestSecret = 4096;

// Read up to the first line feed or the end of the input, byte by byte so
// that nothing after the line is consumed.
Result<std::string> readPipedLine() {
    std::string line;
    for (;;) {
        char c;
        VELTO_TRY(n, ReadStdin(std::span<char>(&c, 1)));
        if (n == 0) {
            if (line.empty()) return Fail("EOF");
            break;
        }
        if (c == '\n') break;
        if (line.size() == kLongestSecret)
            return Fail(fmt::format("line longer than {} bytes", kLongestSecret));
        line.push_back(c);
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

}  // namespace

bool IsTerminalInteractive() {
    return console::IsStdinTerminal();
}

Result<std::string> PromptString(const PromptPolicy& policy, std::string_view prompt,
                                 std::string_view defaultValue) {
    if (!policy.interactive) {
        if (!defaultValue.empty()) return std::string(defaultValue);
        return Fail(fmt::format(
            "non-interactive terminal detected but no default value provided for prompt: {}",
            prompt));
    }
    if (defaultValue.empty())
        console::WriteHuman(fmt::format("{} ", prompt));
    else
        console::WriteHuman(fmt::format("{} [{}] ", prompt, defaultValue));
    VELTO_TRY(line, readLine());
    std::string_view answer = trim(line);
    if (answer.empty()) return std::string(defaultValue);
    return std::string(answer);
}

Result<std::string> Prompt(const PromptPolicy& policy, std::string_view prompt) {
    if (!policy.interactive)
        return Fail(fmt::format(
            "non-interactive terminal detected but input required for prompt: {}", prompt));
    console::WriteHuman(fmt::format("{} ", prompt));
    VELTO_TRY(line, readLine());
    return std::string(trim(line));
}

Result<std::string> PromptPassword(const PromptPolicy& policy, std::string_view prompt) {
    if (!policy.interactive)
        return Fail("non-interactive terminal detected but password input required");
    // Echo goes off before the prompt shows, so a token pasted the moment the
    // prompt appears (by a person or a script) is never echoed.
    auto hidden = HiddenInput::Start();
    if (!hidden) return Fail(Error::Wrap("failed to read password", hidden.error()));
    console::WriteHuman(fmt::format("{} ", prompt));
    auto answer = readHidden();
    if (!answer) return Fail(Error::Wrap("failed to read password", answer.error()));
    console::WriteHuman("\n");
    return answer;
}

Result<std::string> ReadSecretLine(const PromptPolicy& policy) {
    if (!policy.interactive) return readPipedLine();
    auto hidden = HiddenInput::Start();
    if (!hidden) return Fail(hidden.error());
    return readHidden();
}

Result<bool> ConfirmPrompt(const PromptPolicy& policy, std::string_view question) {
    if (policy.AutoConfirm) {
        console::WriteHuman(fmt::format("{} (auto-confirmed: yes)\n", question));
        return true;
    }
    if (!policy.interactive)
        return Fail(
            fmt::format("non-interactive terminal detected and confirmation required for: {}\n"
                        "Use --yes flag to automatically confirm all prompts",
                        question));
    console::WriteHuman(fmt::format("{} (y/n): ", question));
    VELTO_TRY(line, readLine());
    std::string answer(trim(line));
    answer = ToLowerAscii(answer);
    return answer == "y" || answer == "yes";
}

Result<std::string> SelectFromList(const PromptPolicy& policy, std::string_view prompt,
                                   const std::vector<std::string>& options) {
    if (!policy.interactive)
        return Fail("non-interactive terminal detected but selection required");
    std::string menu = fmt::format("{}\n", prompt);
    for (std::size_t i = 0; i < options.size(); ++i)
        menu += fmt::format("{}) {}\n", i + 1, options[i]);
    menu += "Enter selection number: ";
    console::WriteHuman(menu);

    VELTO_TRY(line, readLine());
    std::string_view answer = trim(line);

    // A decimal number with an optional sign at the start; the rest is ignored.
    std::size_t pos = 0;
    bool negative = false;
    if (pos < answer.size() && (answer[pos] == '+' || answer[pos] == '-'))
        negative = answer[pos++] == '-';
    std::size_t digitsStart = pos;
    long long number = 0;
    bool overflow = false;
    while (pos < answer.size() && std::isdigit(static_cast<unsigned char>(answer[pos]))) {
        if (number > 100000000000000000LL) overflow = true;
        if (!overflow) number = number * 10 + (answer[pos] - '0');
        ++pos;
    }
    if (pos == digitsStart) return Fail(fmt::format("invalid selection: {}", answer));
    std::string_view typed = answer.substr(0, pos);
    if (negative) number = -number;
    if (overflow || number < 1 || static_cast<unsigned long long>(number) > options.size())
        return Fail(
            fmt::format("selection out of range: {}", overflow ? typed : std::to_string(number)));
    return options[static_cast<std::size_t>(number - 1)];
}

}  // namespace velto::util
