/*
 * Keeps each pattern in a function-local static, compiled on the first call and shared by later
 * ones; C++ initializes it once even when threads race.
 */
#include "publish/regex.hpp"

namespace velto::publish {

namespace {

RE2::Options latin1() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
}

}  // namespace

const RE2& headingPattern() {
    static const RE2 re(R"((?m)^#\s+(.+)$)", latin1());
    return re;
}

const RE2& imageLinkPattern() {
    // The target needs a slash: `![a](img/b.png)` gives the groups "a" and "img/b.png", while
    // `![a](b.png)` alone does not match.
    static const RE2 re(R"(!\[(.*?)\]\(((?:\.{0,2}\/|\/|(?:[^/]+\/))[^)]+)\))", latin1());
    return re;
}

const RE2& pageLinkPattern() {
    static const RE2 re(R"(\[([^\]]+)\]\(([^)]+\.md)\))", latin1());
    return re;
}

}  // namespace velto::publish
