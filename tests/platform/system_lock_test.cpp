// The system-wide lock: shared by every opener of one name, recursive for its holder, limited
// waits for the others, handed on when its holder ends, and not open to everybody.
#include "platform/system_lock.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace mfp::platform {
namespace {

// A clock whose sleeps pass at once.
class InstantClock final : public Clock {
public:
    // tickMs reports only the time that sleepMs has added, so a wait loop driven by this clock
    // sees its deadline pass after its own sleeps and spends no real time.
    std::uint32_t tickMs() override { return now; }
    void sleepMs(std::uint32_t milliseconds) override { now += milliseconds; }

    // Milliseconds slept so far, starting at zero; two sleeps of 50 leave it at 100, which tickMs
    // then reports.
    std::uint32_t now = 0;
};

// Leaves a lock of this version at `name` whose ready mark reads `magic` instead.
void markAs(const std::string& name, std::uint32_t magic) {
    // Opening first leaves a working lock at the name, so the file already has this version's
    // size; the stream opened for both reading and writing does not truncate it and overwrites
    // only its first sizeof magic bytes. The returned lock is dropped at once, and only the file
    // it leaves behind matters.
    int error = 0;
    ASSERT_TRUE(SystemLock::open(name, error)) << std::strerror(error);
    std::fstream file("/dev/shm/" + name, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(&magic), sizeof magic);
    // An ASSERT in a void helper returns only from markAs, not from the calling test, whose own
    // later checks then fail instead.
    ASSERT_TRUE(file.good());
}

// Each test gets a fresh lock name and removes its object in TearDown, even when the test fails
// midway.
class SystemLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id and the counter make the name unique across concurrent runs and across
        // the tests of one run, so no test finds an object that another left behind.
        name = "lumascan_test_lock_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    }
    void TearDown() override { SystemLock::remove(name); }

    std::unique_ptr<SystemLock> open() {
        int error = 0;
        auto lock = SystemLock::open(name, error);
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value; callers ASSERT on the returned pointer themselves.
        EXPECT_TRUE(lock) << std::strerror(error);
        return lock;
    }

    // Opens the lock from `count` threads at once, each writing 1 into its own byte of the
    // shared data, so that the caller can see whether they all got the same object.
    std::vector<std::unique_ptr<SystemLock>> openAtOnce(int count) {
        // One slot per thread, so each thread writes only its own element and the vector needs no
        // lock.
        std::vector<std::unique_ptr<SystemLock>> locks(count);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                // Every thread spins until go is set, so the opens start as close together as
                // possible, which is what exercises the race to create or replace the object.
                while (!go) {
                    std::this_thread::yield();
                }
                int error = 0;
                locks[i] = SystemLock::open(name, error);
            });
        }
        // Set only after all threads exist, so that none starts its open early.
        go = true;
        for (auto& thread : threads) {
            thread.join();
        }
        // The bytes are written after the join, on this thread, each through a different opener's
        // mapping; a later read through any one mapping sees bytes 0 to count-1 all set to 1 only
        // if every open got the same object.
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(locks[i]) << i;
            if (locks[i]) {
                locks[i]->sharedData()[i] = std::byte{1};
            }
        }
        return locks;
    }

    // Runs `body` on another thread and waits for it to end.
    template <typename Body>
    static void onOtherThread(Body body) {
        // Holds belong to threads, so a fresh thread acts as a second holder and contention can be
        // tested inside one process.
        std::thread thread(body);
        thread.join();
    }

    std::string name;
};

TEST_F(SystemLockTest, OpenersOfOneNameShareTheLockAndTheData) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    // The byte is read before anything writes it, so this shows that a newly created object starts
    // at zero.
    EXPECT_EQ(std::to_integer<int>(second->sharedData()[5]), 0) << "new data start at zero";
    first->sharedData()[5] = std::byte{0x5A};
    // A write through one opener is seen through the other at once, so the two share one object
    // rather than holding copies.
    EXPECT_EQ(std::to_integer<int>(second->sharedData()[5]), 0x5A);

    ASSERT_EQ(first->wait(1000), LockOutcome::Granted);
    // tryWait returns TimedOut at once instead of blocking, because first still holds the lock.
    onOtherThread([&] { EXPECT_EQ(second->tryWait(), LockOutcome::TimedOut); });
    int error = 0;
    EXPECT_TRUE(first->release(error));
    onOtherThread([&] {
        // The helper thread releases before it ends; ending while holding would leave the lock to
        // be handed on as OwnerDied, as the test further down shows.
        EXPECT_EQ(second->tryWait(), LockOutcome::Granted);
        int releaseError = 0;
        EXPECT_TRUE(second->release(releaseError));
    });
}

TEST_F(SystemLockTest, HolderTakesItAgainAndOthersWaitOnlyAsLongAsAsked) {
    auto lock = open();
    ASSERT_TRUE(lock);
    ASSERT_EQ(lock->wait(1000), LockOutcome::Granted);
    // The holder's second wait is granted at once and counts a second hold instead of blocking on
    // itself.
    ASSERT_EQ(lock->wait(1000), LockOutcome::Granted);
    EXPECT_TRUE(lock->heldByCallingThread());

    onOtherThread([&] {
        EXPECT_FALSE(lock->heldByCallingThread());
        // Another thread waits only the 20 ms it asked for and then gives up with TimedOut.
        EXPECT_EQ(lock->wait(20), LockOutcome::TimedOut);
        int error = 0;
        // The failed release leaves the holder's count untouched, as the two releases below show.
        EXPECT_FALSE(lock->release(error)) << "a thread releases only its own holds";
        EXPECT_EQ(error, EPERM);
    });

    int error = 0;
    EXPECT_TRUE(lock->release(error));
    // After one of the two releases the lock is still held, because holds are counted, not
    // flagged.
    onOtherThread([&] { EXPECT_EQ(lock->tryWait(), LockOutcome::TimedOut) << "one hold left"; });
    EXPECT_TRUE(lock->release(error));
    EXPECT_FALSE(lock->heldByCallingThread());
    onOtherThread([&] {
        EXPECT_EQ(lock->tryWait(), LockOutcome::Granted);
        int otherError = 0;
        EXPECT_TRUE(lock->release(otherError));
    });
}

TEST_F(SystemLockTest, LockOfAnEndedHolderIsHandedOnOnceAsOwnerDied) {
    auto lock = open();
    ASSERT_TRUE(lock);
    // The helper thread takes the lock and ends without releasing it, so its hold outlives the
    // thread.
    onOtherThread([&] { ASSERT_EQ(lock->wait(1000), LockOutcome::Granted); });

    // The next waiter gets the lock with OwnerDied rather than Granted, and it holds the lock just
    // as after a grant.
    EXPECT_EQ(lock->wait(1000), LockOutcome::OwnerDied);
    EXPECT_TRUE(lock->heldByCallingThread());
    int error = 0;
    EXPECT_TRUE(lock->release(error));
    EXPECT_FALSE(lock->heldByCallingThread());
    onOtherThread([&] {
        // Once the OwnerDied holder has released, later callers get a plain Granted, so the ended
        // holder is reported only once.
        EXPECT_EQ(lock->tryWait(), LockOutcome::Granted) << "made consistent for later callers";
        int otherError = 0;
        EXPECT_TRUE(lock->release(otherError));
    });
}

TEST_F(SystemLockTest, OwnerAndGroupMayUseItOthersMayNot) {
    // A umask of 077 would strip the group bits from a newly created file; the check below expects
    // 0660 all the same, so the lock's mode does not depend on the umask.
    const mode_t previous = ::umask(077);
    auto lock = open();
    ::umask(previous);
    ASSERT_TRUE(lock);
    struct stat status {};
    ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &status), 0);
    // Masking with 0777 drops the file type bits and keeps only the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0660u);
}

// The device's group where it exists and the creator may give it; else the creator's own.
TEST_F(SystemLockTest, NewLockBelongsToTheDevicesGroupWhereItExists) {
    struct Case {
        std::string group;
        bool given;
    };
    // Two groups that cannot be given: one that does not exist and the empty name; both should
    // leave the object in the creator's effective group.
    std::vector<Case> cases = {{"mfp-no-such-group", false}, {"", false}};
    // Root may give any group; another user only one of its own.
    gid_t supplementary[64];
    // getgroups returns the number of entries or -1; with more than 64 groups it fails, the loop
    // does not run and no supplementary case is added.
    const int count = ::getgroups(64, supplementary);
    for (int i = 0; i < count; ++i) {
        // The effective group is skipped because a result in it could not be told apart from the
        // fallback; one other group is enough, hence the break.
        if (supplementary[i] != ::getegid()) {
            if (const group* entry = ::getgrgid(supplementary[i])) {
                cases.push_back({entry->gr_name, true});
                break;
            }
        }
    }
    if (::geteuid() == 0 && ::getgrnam("daemon") != nullptr) {
        cases.push_back({"daemon", true});
    }
    // With only the two fallback cases the test would show nothing about giving a group, so it is
    // skipped.
    if (cases.size() == 2) {
        GTEST_SKIP() << "this user has no group besides its own, and is not root";
    }
    for (const Case& example : cases) {
        // Removed first so that each open creates the object anew for this case's group instead of
        // finding the previous case's object.
        SystemLock::remove(name);
        int error = 0;
        auto lock = SystemLock::open(name, error, example.group);
        ASSERT_TRUE(lock) << std::strerror(error);
        struct stat status {};
        ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &status), 0);
        // getgrnam cannot return null for a given case, because those cases were taken from groups
        // that exist.
        const gid_t expected = example.given ? ::getgrnam(example.group.c_str())->gr_gid : ::getegid();
        EXPECT_EQ(status.st_gid, expected) << "group \"" << example.group << "\"";
        EXPECT_EQ(status.st_mode & 0777, 0660u);
    }
}

TEST_F(SystemLockTest, TheHintSaysWhatIsWrongAndHowToFixIt) {
    auto lock = open();
    ASSERT_TRUE(lock);
    const std::string file = "/dev/shm/" + name;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The owner and group are read from the object just made, so the expected texts match this
    // machine's names.
    const std::string ownGroup = ::getgrgid(status.st_gid)->gr_name;
    const std::string owner = ::getpwuid(status.st_uid)->pw_name;
    struct Case {
        int error;
        std::string group;
        std::vector<std::string> expected;
    };
    // Each error code should yield its own advice: EACCES for a member gets usermod, EACCES with a
    // missing group adds groupadd and rm, EINVAL says the object was left unusable, ETIMEDOUT says
    // who may remove it, and EIO suggests removing it.
    const Case cases[] = {
        {EACCES, ownGroup,
         {"mfp: cannot open the device lock " + file + " (owner ", "group " + ownGroup,
          "mode 0660): Permission denied.\n",
          "mfp: only members of the group '" + ownGroup + "' may use the device",
          "sudo usermod -aG " + ownGroup + " $USER"}},
        {EACCES, "mfp-no-such-group",
         {"belongs to another user's group", "sudo groupadd --system mfp-no-such-group",
          "sudo usermod -aG mfp-no-such-group $USER", "sudo rm " + file}},
        {EINVAL, ownGroup, {"Invalid argument.\n", "left unusable", "sudo rm " + file}},
        {ETIMEDOUT, ownGroup,
         {"only its owner " + owner + " or root may remove it",
          "run rm " + file + " as " + owner + ", or sudo rm " + file}},
        {EIO, ownGroup, {"Input/output error.\n", "remove the lock (sudo rm " + file + ")"}},
    };
    for (const Case& example : cases) {
        const std::string hint = SystemLock::openFailureHint(name, example.error, example.group);
        for (const std::string& part : example.expected) {
            // Only the listed parts are checked, each somewhere in the hint, so the wording
            // between them may change.
            EXPECT_NE(hint.find(part), std::string::npos) << part << "\nin:\n" << hint;
        }
        EXPECT_EQ(hint.back(), '\n');
    }
    // When the device's group already owns the object, the hint does not tell the user to create
    // the group.
    EXPECT_EQ(SystemLock::openFailureHint(name, EACCES, ownGroup).find("groupadd"),
              std::string::npos);
}

TEST_F(SystemLockTest, TheHintForAnUntrustedObjectNamesItAndSaysWhatToDo) {
    auto lock = open();
    ASSERT_TRUE(lock);
    const std::string file = SystemLock::path(name);
    // Making the object writable by any user is what turns it untrusted; with no group argument
    // the hint names 'scanner' as the group the next program will use.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const std::string hint = SystemLock::openFailureHint(name, EPERM);
    for (const std::string& part :
         {"mfp: the device lock " + file + " (owner ", std::string("mode 0666) is not trusted: "),
          std::string("any user may write to it"),
          "end every program that uses the device and remove the lock (sudo rm " + file +
              "); the next program makes it again for the group 'scanner'.\n"}) {
        EXPECT_NE(hint.find(part), std::string::npos) << part << "\nin:\n" << hint;
    }
}

// An object left unusable (its creator ended before sizing it or marking it ready, or another
// version made it) is replaced by a working lock, and the user is told what was found.
TEST_F(SystemLockTest, AnUnusableObjectOfThatNameIsReplacedAndTheUserTold) {
    struct Case {
        std::string what;
        // Leaves the object at /dev/shm/<name> as the case describes.
        void (*leave)(const std::string& file, const std::string& name);
        std::string told;
    };
    // The first case leaves an empty file, and the second writes "something else", 14 bytes, which
    // is the count the notice is expected to report; markAs leaves a correctly sized object whose
    // mark is another value or zero.
    const Case cases[] = {
        {"left at size 0", [](const std::string& file, const std::string&) { std::ofstream{file}; },
         "(size 0: its creator ended before setting it up); made a new one.\n"},
        {"of another size",
         [](const std::string& file, const std::string&) { std::ofstream(file) << "something else"; },
         "(14 bytes where this version uses "},
        {"with another mark",
         [](const std::string&, const std::string& name) { markAs(name, 0x12345678u); },
         "(marked 0x12345678: made by another version or program); made a new one.\n"},
        {"never marked ready",
         [](const std::string&, const std::string& name) { markAs(name, 0u); },
         "(never marked ready: its creator ended while setting it up)"},
    };
    // The wait for a creator that has ended passes at once.
    const auto previousClock = setClock(std::make_shared<InstantClock>());
    for (const Case& example : cases) {
        SCOPED_TRACE(example.what);
        // Removed first so that the object found is this case's planted one and not the lock made
        // in the previous iteration.
        SystemLock::remove(name);
        const std::string file = "/dev/shm/" + name;
        example.leave(file, name);
        struct stat before {};
        // The inode of the planted object is kept and compared below, showing that a new file
        // replaced it rather than the old one being rewritten.
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        int error = 0;
        auto lock = SystemLock::open(name, error);
        ASSERT_TRUE(lock) << std::strerror(error);
        const std::string& notice = lock->replacedNotice();
        // rfind with position 0 returns 0 only if the notice starts with the given text.
        EXPECT_EQ(notice.rfind("mfp: the device lock " + file + " was left unusable (", 0), 0u)
            << notice;
        EXPECT_NE(notice.find(example.told), std::string::npos) << notice;
        // The only newline is the last character, so the notice is exactly one line.
        EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line: " << notice;

        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "a new object";
        EXPECT_EQ(after.st_mode & 0777, 0660u);
        auto second = open();
        ASSERT_TRUE(second);
        // The second opener finds the replacement usable and keeps it, so its notice is empty.
        EXPECT_TRUE(second->replacedNotice().empty()) << "the new one is kept";
        // The shared data and the mutual exclusion are checked through the replacement, showing
        // that it is a working lock and not just a new file.
        lock->sharedData()[1] = std::byte{7};
        EXPECT_EQ(std::to_integer<int>(second->sharedData()[1]), 7);
        ASSERT_EQ(lock->wait(1000), LockOutcome::Granted);
        onOtherThread([&] { EXPECT_EQ(second->tryWait(), LockOutcome::TimedOut); });
        EXPECT_TRUE(lock->release(error));
        onOtherThread([&] {
            EXPECT_EQ(second->tryWait(), LockOutcome::Granted);
            int otherError = 0;
            EXPECT_TRUE(second->release(otherError));
        });
    }
    setClock(previousClock);
}

// An object that any user may write to could be held by anybody, blocking the device for
// every user: it is never used. Its owner (or root) replaces it, and is told what was found.
TEST_F(SystemLockTest, AnObjectAnyUserMayWriteToIsReplacedAndTheUserTold) {
    const std::string file = SystemLock::path(name);
    {
        // The scope closes this handle before the object is opened again, so the next open finds
        // only the world-writable file.
        auto planted = open();  // a working lock, then opened up to everybody
        ASSERT_TRUE(planted);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    int error = 0;
    auto lock = SystemLock::open(name, error);
    ASSERT_TRUE(lock) << std::strerror(error);
    EXPECT_EQ(lock->replacedNotice(),
              "mfp: the device lock " + file +
                  " was not trusted (any user may write to it (mode 0666), and so hold it and "
                  "block the device); made a new one.\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A different inode shows that the world-writable object was replaced, not repaired in place,
    // and the new one has the usual 0660 mode.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0660u);
}

// Which objects are trusted, and what the user is told about the others.
TEST_F(SystemLockTest, TrustRestsOnTheOwnerTheGroupAndTheMode) {
    const passwd* nobody = ::getpwnam("nobody");
    // The user named nobody stands in for another user; the test is skipped if that user is
    // missing or is the one running the test.
    if (nobody == nullptr || nobody->pw_uid == ::geteuid()) {
        GTEST_SKIP() << "no user 'nobody' to stand for another user";
    }
    // The lookups answer in static buffers: each answer is copied before the next lookup.
    const std::string other = nobody->pw_name;
    const uid_t otherId = nobody->pw_uid;
    const gid_t otherGroupId = nobody->pw_gid;
    const group* nobodysGroup = ::getgrgid(otherGroupId);
    ASSERT_TRUE(nobodysGroup != nullptr);
    const std::string otherGroup = nobodysGroup->gr_name;
    const group* rootGroup = ::getgrgid(0);
    ASSERT_TRUE(rootGroup != nullptr);
    const std::string rootGroupName = rootGroup->gr_name;
    // nobody counts as a member of group 0 if it is its primary group or if it is listed in the
    // group's member names.
    bool nobodyInRootGroup = otherGroupId == 0;
    for (char** member = rootGroup->gr_mem; *member != nullptr; ++member) {
        nobodyInRootGroup = nobodyInRootGroup || other == *member;
    }
    struct Case {
        std::string what;
        mode_t type;
        mode_t mode;
        uid_t owner;
        gid_t group;
        std::string deviceGroup;
        std::string reason;  // empty: trusted
    };
    // Trusted cases: a file owned by the user or by root with no write bit for others, even if
    // others may read it, or another user's file in the device's group. Untrusted cases: any write
    // bit for others, another user's file outside the device's group, and anything that is not a
    // regular file.
    std::vector<Case> cases = {
        {"own, group and owner only", S_IFREG, 0660, ::geteuid(), ::getegid(), "scanner", ""},
        {"root's, another group", S_IFREG, 0660, 0, otherGroupId, "scanner", ""},
        {"own, others may read", S_IFREG, 0664, ::geteuid(), ::getegid(), "scanner", ""},
        {"another user's, of the device's group and a member", S_IFREG, 0660, otherId, otherGroupId,
         otherGroup, ""},
        {"own, others may write", S_IFREG, 0662, ::geteuid(), ::getegid(), "scanner",
         "any user may write to it (mode 0662), and so hold it and block the device"},
        {"root's, others may write", S_IFREG, 0666, 0, 0, "scanner",
         "any user may write to it (mode 0666)"},
        {"another user's, another group", S_IFREG, 0660, otherId, otherGroupId, "mfp-no-such-group",
         "it belongs to another user, " + other + ", and to the group " + otherGroup +
             ", not to the device's group 'mfp-no-such-group'"},
        {"a pipe", S_IFIFO, 0660, ::geteuid(), ::getegid(), "scanner", "not a regular file"},
        {"a symbolic link", S_IFLNK, 0777, ::geteuid(), ::getegid(), "scanner", "a symbolic link"},
    };
    // The case of an owner outside the group is added only when nobody really is outside group 0;
    // otherwise its expected reason would not hold.
    if (!nobodyInRootGroup) {
        cases.push_back(
            {"another user's, of the device's group without being a member", S_IFREG, 0660, otherId,
             0, rootGroupName,
             "its owner " + other + " is not a member of the group '" + rootGroupName + "'"});
    }
    for (const Case& example : cases) {
        struct stat status {};
        // The stat record is filled in by hand, so untrustedReason is tested with owners and types
        // that the test could not create as files; all other fields stay zero.
        status.st_mode = example.type | example.mode;
        status.st_uid = example.owner;
        status.st_gid = example.group;
        const std::string reason = SystemLock::untrustedReason(status, example.deviceGroup);
        if (example.reason.empty()) {
            EXPECT_EQ(reason, "") << example.what;
        } else {
            // The reason has to begin with the expected text and may go on after it.
            EXPECT_EQ(reason.rfind(example.reason, 0), 0u) << example.what << ": " << reason;
        }
    }
}

// Where the lock lives is the build's choice, and MFP_LOCK_DIR's for a test; a folder that is
// missing (systemd-tmpfiles has not made it) is named in the hint.
TEST_F(SystemLockTest, TheLockLivesInItsFolderAndAMissingFolderIsNamed) {
    char templatePath[] = "/tmp/mfp-lock-folder-XXXXXX";
    // mkdtemp replaces the XXXXXX in templatePath in place with the name of the folder it made.
    ASSERT_NE(::mkdtemp(templatePath), nullptr);
    const std::string folder = templatePath;
    ::setenv("MFP_LOCK_DIR", (folder + "/").c_str(), 1);
    EXPECT_EQ(SystemLock::folder(), folder);
    EXPECT_EQ(SystemLock::path(name), folder + "/" + name);
    {
        auto lock = open();
        ASSERT_TRUE(lock);
        struct stat status {};
        EXPECT_EQ(::stat((folder + "/" + name).c_str(), &status), 0);
        EXPECT_NE(::stat(("/dev/shm/" + name).c_str(), &status), 0) << "not in /dev/shm";
        // The object is removed before the folder, because rmdir fails on a folder that is not
        // empty.
        EXPECT_TRUE(SystemLock::remove(name));
    }
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    int error = 0;
    // With the folder gone, open fails with ENOENT, and the hint names that folder and gives the
    // command that makes it with mode 2770 for the group scanner.
    EXPECT_FALSE(SystemLock::open(name, error));
    EXPECT_EQ(error, ENOENT);
    const std::string hint = SystemLock::openFailureHint(name, error);
    EXPECT_NE(hint.find("its folder " + folder + " is missing"), std::string::npos) << hint;
    EXPECT_NE(hint.find("sudo install -d -m 2770 -g scanner " + folder), std::string::npos) << hint;
    ::unsetenv("MFP_LOCK_DIR");
    // With the variable unset, path falls back to /dev/shm, which the other tests rely on.
    EXPECT_EQ(SystemLock::path(name), "/dev/shm/" + name) << "this build's own folder";
}

TEST_F(SystemLockTest, NamesThatLeaveTheFolderAreRefused) {
    // Each of these names is empty, is a dot entry, or contains a slash; open is expected to
    // refuse each with EINVAL, and remove is expected to refuse it as well.
    for (const std::string bad : {"", ".", "..", "../etc/passwd", "a/b"}) {
        int error = 0;
        EXPECT_FALSE(SystemLock::open(bad, error)) << bad;
        EXPECT_EQ(error, EINVAL) << bad;
        EXPECT_FALSE(SystemLock::remove(bad)) << bad;
    }
}

TEST_F(SystemLockTest, AUsableLockIsKeptWithItsData) {
    struct stat before {};
    {
        // The scope closes this handle, so the reopen below finds the object only through its
        // name.
        auto lock = open();
        ASSERT_TRUE(lock);
        EXPECT_TRUE(lock->replacedNotice().empty());
        lock->sharedData()[9] = std::byte{0x3C};
        ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &before), 0);
    }
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->replacedNotice().empty());
    EXPECT_EQ(std::to_integer<int>(again->sharedData()[9]), 0x3C);
    struct stat after {};
    ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &after), 0);
    // Same inode and same byte 0x3C: a usable object and its data outlive their openers and are
    // not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Several processes that find one unusable object replace it once: they all share one lock.
TEST_F(SystemLockTest, OpenersFindingAnUnusableObjectAllGetTheSameNewLock) {
    // Content of the wrong size, so every opener finds an unusable object and they race to replace
    // it.
    std::ofstream("/dev/shm/" + name) << "left by another version";
    constexpr int kOpeners = 6;
    const auto locks = openAtOnce(kOpeners);
    for (const auto& lock : locks) {
        ASSERT_TRUE(lock);
    }
    auto later = open();
    ASSERT_TRUE(later);
    for (int i = 0; i < kOpeners; ++i) {
        // All six bytes read 1 through a later opener only if all six openers ended up on one
        // replacement; openers that each replaced it would have left some bytes on objects that
        // are gone.
        EXPECT_EQ(std::to_integer<int>(later->sharedData()[i]), 1) << i;
    }
}

TEST_F(SystemLockTest, ANameThatCannotBeAnObjectIsRefused) {
    int error = 0;
    EXPECT_FALSE(SystemLock::open("not/a/name", error));
    // Only a failure is required here, with no particular error code.
    EXPECT_NE(error, 0);
}

TEST_F(SystemLockTest, OpenersRacingToCreateItAllGetTheSameLock) {
    constexpr int kOpeners = 8;
    const auto locks = openAtOnce(kOpeners);
    for (const auto& lock : locks) {
        ASSERT_TRUE(lock);
    }
    for (int i = 0; i < kOpeners; ++i) {
        // All eight bytes are read through locks[0], so each of the other openers must share its
        // object.
        EXPECT_EQ(std::to_integer<int>(locks[0]->sharedData()[i]), 1) << i;
    }
    // Exclusion holds across handles opened separately: while locks[3] holds the lock, a tryWait
    // through locks[6] on another thread times out.
    ASSERT_EQ(locks[3]->wait(1000), LockOutcome::Granted);
    onOtherThread([&] { EXPECT_EQ(locks[6]->tryWait(), LockOutcome::TimedOut); });
    int error = 0;
    // Released before the handles are destroyed, so that the test ends with the lock free.
    EXPECT_TRUE(locks[3]->release(error));
}

}  // namespace
}  // namespace mfp::platform
