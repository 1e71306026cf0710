// Service locks: exclusive holding, force, release, expiry.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform_client.hpp"
#include "support/platform_launcher.hpp"
#include "util/time.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Drives the lock endpoint of a running platform over HTTP: 200 for a lock taken or released, 423
// when a lock is in the way, 409 for releasing someone else's lock. Each fixture test gets its own
// launcher and service, so no lock carries over between tests, while the expiry test builds its
// own to set a short lifetime. Locks of another holder are planted through the launcher, and its
// state view confirms what the answers claim.
json acquireBody(bool force) {
    return {{"forceAcquire", force}, {"operation", "cli-publish"}};
}

// A time that does not parse fails the test but yields 0, so the caller's subtraction still runs.
std::int64_t secondsOf(const json& text) {
    auto t = util::ParseRFC3339(text.get<std::string>());
    EXPECT_TRUE(t) << text;
    return t ? t->seconds : 0;
}

class LocksTest : public ::testing::Test {
protected:
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    // Members initialize in this order: the platform must run before the service is created, and
    // the path below needs the id.
    std::string id = api.createService("locked", "org-1");
    std::string locks = "/api/services/" + id + "/locks";
};

TEST_F(LocksTest, ALockIsExclusiveUntilReleasedOrForced) {
    auto first = api.post(locks, acquireBody(false));
    ASSERT_EQ(first.status, 200) << first.raw;
    const json& lock = first.body["lock"];
    EXPECT_EQ(lock["serviceId"], id);
    EXPECT_EQ(lock["operation"], "cli-publish");
    std::string holder = lock["lockedBy"];
    EXPECT_TRUE(holder.starts_with("Test Org")) << holder;
    EXPECT_EQ(holder.find(platform.token()), std::string::npos);
    EXPECT_TRUE(std::string(lock["expiresAt"]).ends_with("Z"));
    // Without a --lock-ttl flag a lock lasts 600 seconds.
    EXPECT_EQ(secondsOf(lock["expiresAt"]) - secondsOf(lock["lockedAt"]), 600);

    // The same token again: a second run must not share the first's lock.
    auto second = api.post(locks, acquireBody(false));
    ASSERT_EQ(second.status, 423) << second.raw;
    EXPECT_EQ(second.body["success"], false);
    EXPECT_EQ(second.body["error"], "service is locked");
    // The refusal carries the lock still in force; its unchanged expiry shows that a refused try
    // does not extend it.
    EXPECT_EQ(second.body["lock"]["lockedBy"], holder);
    EXPECT_EQ(second.body["lock"]["expiresAt"], lock["expiresAt"]);

    EXPECT_EQ(api.post(locks, acquireBody(true)).status, 200);

    // The forced lock belongs to this token too, so it goes without forceRelease.
    auto released = api.del(locks, {{"forceRelease", false}});
    EXPECT_EQ(released.status, 200) << released.raw;
    EXPECT_EQ(released.body["success"], true);
    EXPECT_TRUE(platform.state(id)["lock"].is_null());
    EXPECT_EQ(api.del(locks, {{"forceRelease", false}}).status, 200);  // not locked: fine
    EXPECT_EQ(api.post(locks, acquireBody(false)).status, 200);
}

TEST_F(LocksTest, AnotherHoldersLockIsReportedAndKeptOnRelease) {
    platform.plantLock(id, "CI of another team");
    auto refused = api.post(locks, acquireBody(false));
    ASSERT_EQ(refused.status, 423);
    EXPECT_EQ(refused.body["lock"]["lockedBy"], "CI of another team");

    // Without force, releasing a lock of another holder is a conflict, and the lock stays.
    auto release = api.del(locks, {{"forceRelease", false}});
    EXPECT_EQ(release.status, 409) << release.raw;
    EXPECT_EQ(platform.state(id)["lock"]["lockedBy"], "CI of another team");

    auto forced = api.post(locks, acquireBody(true));
    ASSERT_EQ(forced.status, 200);
    EXPECT_TRUE(std::string(forced.body["lock"]["lockedBy"]).starts_with("Test Org"));
}

TEST_F(LocksTest, AnotherHoldersLockRefusesContentWritesButNotSettings) {
    std::string base = "/api/services/" + id;
    json spec = {{"filePath", "o.yaml"}, {"hash", "h"}, {"storageUrl", "u"}};
    ASSERT_EQ(api.upload(id, "a.md", "A").status, 200);
    ASSERT_EQ(api.post(base + "/apiSpec", spec).status, 200);
    // Every request that changes content; each succeeds in this order.
    const std::pair<const char*, std::function<Answer()>> writes[] = {
        {"upload", [&] { return api.upload(id, "b.md", "B"); }},
        {"file deletion", [&] { return api.del(base + "/files?path=a.md"); }},
        {"page list",
         [&] {
             return api.post(base + "/pages", {{"pages", json::array()}});
         }},
        {"asset register",
         [&] {
             return api.post(base + "/assets", {{"assets", json::array()}});
         }},
        {"asset deletion", [&] { return api.del(base + "/assets?paths=a.md"); }},
        {"spec attach", [&] { return api.post(base + "/apiSpec", spec); }},
        {"spec detach", [&] { return api.del(base + "/apiSpec"); }},
    };

    platform.plantLock(id, "CI of another team");
    // Taken after the lock is planted, so the later comparison sees only what the refused writes
    // changed.
    json before = platform.state(id);
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        auto refused = write();
        EXPECT_EQ(refused.status, 423) << refused.raw;
        EXPECT_EQ(refused.body["error"], "service is locked");
        EXPECT_EQ(refused.body["lock"]["lockedBy"], "CI of another team");
    }
    EXPECT_EQ(platform.state(id), before);
    // Clients update the settings before they take the lock.
    EXPECT_EQ(api.put(base, {{"description", "new"}}).status, 200);

    // Forcing swaps the planted lock for one of this token, and the same token may then write. The
    // list order matters: a.md must still be there to delete, and the spec is attached before it
    // is detached.
    ASSERT_EQ(api.post(locks, acquireBody(true)).status, 200);
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        auto done = write();
        EXPECT_EQ(done.status, 200) << done.raw;
    }
}

TEST_F(LocksTest, BadLockBodiesAreRefused) {
    // Broken JSON, then a wrong type for each of the two fields.
    EXPECT_EQ(api.postRaw(locks, "{", "application/json").status, 400);
    EXPECT_EQ(api.post(locks, {{"forceAcquire", "yes"}}).status, 400);
    EXPECT_EQ(api.post(locks, {{"operation", 3}}).status, 400);
    EXPECT_TRUE(platform.state(id)["lock"].is_null());
    PlatformClient other{platform, platform.otherToken()};
    // Force does not stand in for access: another token gets 403 and leaves no lock.
    EXPECT_EQ(other.post(locks, acquireBody(true)).status, 403);
    EXPECT_TRUE(platform.state(id)["lock"].is_null());
}

TEST(LockExpiry, AnExpiredLockIsFree) {
    // The flag shortens the lifetime from 600 seconds to 1, so the test can outlast it.
    PlatformLauncher platform({"--lock-ttl", "1s"});
    PlatformClient api{platform, platform.token()};
    std::string locks = "/api/services/" + api.createService("s", "org-1") + "/locks";
    auto first = api.post(locks, acquireBody(false));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(
        secondsOf(first.body["lock"]["expiresAt"]) - secondsOf(first.body["lock"]["lockedAt"]), 1);
    // Wait past the lifetime; this only waits, it asserts no timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Taken without force: after 2.1 seconds the one-second lock no longer counts.
    EXPECT_EQ(api.post(locks, acquireBody(false)).status, 200);
}

}  // namespace
}  // namespace velto::test
