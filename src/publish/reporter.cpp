/*
 * Supplies the silent reporter's steps and counts as real objects that do nothing, so a caller can
 * use what it gets without testing for null.
 */
#include "publish/reporter.hpp"

namespace velto::publish {
namespace {

class QuietStep : public ShownStep {
public:
    void succeed(std::string_view) override {}
    void fail() override {}
};

class QuietCount : public ShownCount {
public:
    void add(std::int64_t) override {}
};

}  // namespace

std::unique_ptr<ShownStep> QuietReporter::startStep(std::string) {
    return std::make_unique<QuietStep>();
}

std::unique_ptr<ShownCount> QuietReporter::startCount(std::int64_t, std::string) {
    return std::make_unique<QuietCount>();
}

}  // namespace velto::publish
