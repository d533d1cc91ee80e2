// Outputs appear whole or not at all, replace only regular files, keep their mode and owner, write
// devices, pipes and sockets as they are, and are refused by name where they cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fstream>
#include <thread>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::fresh_folder;
using testing::names_in;
using testing::read_whole;
using testing::with_file_size_limit;

// Runs an output file through construction, writing and commit, then looks at the file system from
// outside to see what happened. Most tests take the path through write_and_commit, and stat_of
// inspects the path itself rather than what a link points to. Tests that need the moment before
// commit hold the object in an inner block, whose end without a commit must discard what was
// written. Pipe and socket tests run a reader thread at the other end. Several tests change state
// of the whole process, such as the umask, descriptor 1 or the file size limit, and put it back
// before they go on.
TEST(OutputFile, AppearsOnlyWhenCommitted)
{
    const std::string path = testing::temp_path("out.txt");
    unlink(path.c_str());
    {
        OutputFile out(path);
        out.write("half");
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_NE(stat((path + ".part").c_str(), &st), 0);
    {
        OutputFile out(path);
        out.write("whole");
        out.commit();
    }
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "whole");
    const std::string dir = testing::temp_path("no-such-folder/out.txt");
    EXPECT_EQ(error_of([&] { OutputFile out(dir); }), "cannot write " + dir + ": No such file or directory");
}


// Uses lstat, so a symbolic link is reported as a link and not as its target. The result starts
// zeroed: when the path is missing, the expectation fails and the later type checks see no file
// type at all.
struct stat stat_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Construction, writing and commit can each throw, so wrapping this one call in error_of catches a
// failure wherever it surfaces. The output is also destroyed before the call returns, which the
// pipe and socket tests need for their readers to see the end.
void write_and_commit(const std::string &path, const std::string &text)
{
    OutputFile out(path);
    out.write(text);
    out.commit();
}

TEST(OutputFile, ReplacesARegularFileWholeKeepingItsModeAndOwner)
{
    const std::string dir = fresh_folder("replace");
    const std::string path = testing::temp_file("replace/private.json", "old");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Giving a file to another owner takes root, so the owner is set and checked only then; the
    // mode is checked for every user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
    }
    // Taken before the output is opened. The old file still exists while its replacement is
    // written, so the two cannot share an inode number, and a changed number proves a new file was
    // put in place.
    const ino_t old_inode = stat_of(path).st_ino;
    {
        OutputFile out(path);
        out.write("new ");
        EXPECT_EQ(read_whole(path), "old") << "the old file is replaced only by commit";
        const std::string replacement = testing::replacement_of(path);
        ASSERT_NE(replacement, "");
        // The mode is checked while the replacement is still half written: if it were narrowed
        // only at commit, others could read the private content until then.
        EXPECT_EQ(stat_of(replacement).st_mode & 07777, 0600u) << "a private file's replacement is private too";
        out.write("content");
        out.commit();
    }
    EXPECT_EQ(read_whole(path), "new content");
    const struct stat st = stat_of(path);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(st.st_ino, old_inode) << "written beside and put in place, not rewritten";
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    // The replacement's temporary name must be gone as well, leaving the one final name in the
    // folder.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"private.json"}));
}

TEST(OutputFile, ANewFileTakesTheUsualMode)
{
    const std::string dir = fresh_folder("new-mode");
    // The umask belongs to the whole process, so it is fixed for this one write and put back at
    // once. With 022 the usual 0666 becomes 0644.
    const mode_t mask = umask(022);
    write_and_commit(dir + "/new.txt", "x");
    umask(mask);
    EXPECT_EQ(stat_of(dir + "/new.txt").st_mode & 07777, 0644u);
}

TEST(OutputFile, WritesThroughASymbolicLinkToItsTarget)
{
    const std::string links = fresh_folder("links");
    const std::string targets = fresh_folder("targets");
    const std::string target = testing::temp_file("targets/report.html", "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // A relative link counts from the folder that holds it, not from the working directory, so
    // this one leads out of links and into targets.
    ASSERT_EQ(symlink("../targets/report.html", (links + "/report.html").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), (links + "/absolute.html").c_str()), 0);
    // The target does not exist yet: writing through the link has to create fresh.html in targets
    // and leave the link in place.
    ASSERT_EQ(symlink("../targets/fresh.html", (links + "/dangling.html").c_str()), 0);
    write_and_commit(links + "/report.html", "through the link");
    EXPECT_TRUE(S_ISLNK(stat_of(links + "/report.html").st_mode)) << "the link stays a link";
    EXPECT_EQ(read_whole(target), "through the link");
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
    write_and_commit(links + "/absolute.html", "absolute");
    EXPECT_EQ(read_whole(target), "absolute");
    write_and_commit(links + "/dangling.html", "created");
    EXPECT_EQ(read_whole(targets + "/fresh.html"), "created");
    // Both folders are listed, so a temporary file left beside the link or beside the target would
    // show up here.
    EXPECT_EQ(names_in(links), (std::vector<std::string>{"absolute.html", "dangling.html", "report.html"}));
    EXPECT_EQ(names_in(targets), (std::vector<std::string>{"fresh.html", "report.html"}));
    // Two links that point at each other never reach a file, so following them has to end in an
    // error and not in an endless loop.
    ASSERT_EQ(symlink("loop-b", (links + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (links + "/loop-b").c_str()), 0);
    EXPECT_EQ(error_of([&] { OutputFile out(links + "/loop-a"); }),
              "cannot write " + links + "/loop-a: Too many levels of symbolic links");
}

// A link that someone placed where the output's new file would once have been made (PATH.part) is
// never followed, nor any other name taken beside the output: the new file is created exclusively.
TEST(OutputFile, NeverWritesThroughALinkPlacedBesideIt)
{
    const std::string dir = fresh_folder("planted");
    const std::string victim = testing::temp_file("planted/victim", "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string path = dir + "/out.html";
    ASSERT_EQ(symlink(victim.c_str(), (path + ".part").c_str()), 0);
    // Every round replaces out.html again and needs a new file beside it, with the planted link
    // present throughout. The last round writes "page 19".
    for (int i = 0; i < 20; ++i) {
        write_and_commit(path, "page " + std::to_string(i));
    }
    EXPECT_EQ(read_whole(victim), "secret");
    EXPECT_EQ(stat_of(victim).st_mode & 07777, 0600u);
    EXPECT_EQ(read_whole(path), "page 19");
    EXPECT_TRUE(S_ISLNK(stat_of(path + ".part").st_mode));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.html", "out.html.part", "victim"}));
}

TEST(OutputFile, WritesADeviceAsItIsNeverReplacingIt)
{
    const std::string device = testing::device_like(false);
    const struct stat before = stat_of(device);
    ASSERT_TRUE(S_ISCHR(before.st_mode));
    write_and_commit(device, std::string(100000, 'x'));
    const struct stat after = stat_of(device);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << device << " was replaced";
    // The same inode and device number show that the node itself was written to; another character
    // device put in its place would pass the type check alone.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);

    // A device that refuses what is written: the failure is named, the device stays.
    const std::string full = testing::device_like(true);
    EXPECT_EQ(error_of([&] { write_and_commit(full, "anything"); }), "cannot write " + full + ": No space left on device");
    EXPECT_TRUE(S_ISCHR(stat_of(full).st_mode));
}

TEST(OutputFile, WritesANamedPipeToItsReader)
{
    const std::string fifo = testing::temp_path("reader.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text(300000, 'p');  // more than a pipe holds: the reader takes it as it comes
    std::string received;
    // Opening a pipe for reading waits for a writer, and the writer needs a reader to drain it, so
    // the two ends must run at the same time. The loop ends when read returns 0, after the output
    // has closed its end.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char chunk[65536];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
            received.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
    });
    write_and_commit(fifo, text);
    reader.join();
    EXPECT_EQ(received, text);
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
}

TEST(OutputFile, WritesToTheSocketItNames)
{
    const std::string path = testing::temp_path("listener.sock");
    // bind fails on a path that already exists, so a socket left by an earlier run is removed
    // first.
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a connection made before accept is reached waits
    // in the queue and is not refused.
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    std::thread server([&] {
        const int fd = accept(listener, nullptr, nullptr);
        char chunk[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
            received.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
    });
    write_and_commit(path, "to the socket");
    server.join();
    close(listener);
    EXPECT_EQ(received, "to the socket");
    EXPECT_TRUE(S_ISSOCK(stat_of(path).st_mode));
}

// A run that fails, before its end or because the disk is full (here: the file size limit), leaves the
// old file as it was and nothing beside it.
TEST(OutputFile, AFailedRunKeepsTheOldFile)
{
    const std::string dir = fresh_folder("failed");
    const std::string path = testing::temp_file("failed/run.jsonl", "old run");
    {
        OutputFile out(path);
        out.write("half of a new run");
    }
    EXPECT_EQ(read_whole(path), "old run");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"run.jsonl"}));

    std::string message;
    // The message is assigned inside the limited call, so only the write runs under the limit and
    // the checks run without it. 10000 bytes pass the limit of 4096, which gives "File too large".
    with_file_size_limit(4096, [&] { message = error_of([&] { write_and_commit(path, std::string(10000, 'n')); }); });
    EXPECT_EQ(message, "cannot write " + path + ": File too large");
    EXPECT_EQ(read_whole(path), "old run");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"run.jsonl"}));
}

// Several outputs of one run: a write that fails in any of them puts none in place.
TEST(OutputFile, OutputsCommittedTogetherAreAllOrNothing)
{
    const std::string dir = fresh_folder("together");
    const std::string a = testing::temp_file("together/a", "old a");
    const std::string b = testing::temp_file("together/b", "old b");
    std::string message;
    with_file_size_limit(4096, [&] {
        OutputFile first(a);
        OutputFile second(b);
        first.write("new a");
        // The first output fits within the limit and the second does not. Putting each in place as
        // its turn came would already have replaced a when b fails. This write stands outside
        // error_of, so its failure has to be reported by commit_outputs.
        second.write(std::string(10000, 'b'));
        message = error_of([&] { commit_outputs({&first, &second}); });
    });
    EXPECT_EQ(message, "cannot write " + b + ": File too large");
    EXPECT_EQ(read_whole(a), "old a");
    EXPECT_EQ(read_whole(b), "old b");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a", "b"}));
    {
        OutputFile first(a);
        OutputFile second(b);
        first.write("new a");
        second.write("new b");
        // A null entry stands for an output that was not asked for and is passed over.
        commit_outputs({&first, nullptr, &second});
    }
    EXPECT_EQ(read_whole(a), "new a");
    EXPECT_EQ(read_whole(b), "new b");
}

TEST(OutputFile, StandardOutputIsNamedInWords)
{
    // Text still buffered must leave before descriptor 1 is pointed at the full device, or it
    // would be lost there.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, STDOUT_FILENO);
    close(full);
    const std::string message = error_of([] { write_and_commit("-", std::string(100000, 's')); });
    // A failed write can leave the error flag set on the stream, and restoring the descriptor does
    // not clear it.
    std::clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Checked only after standard output is back, so that a failure report can be seen.
    EXPECT_EQ(message, "cannot write standard output: No space left on device");
}

TEST(OutputFile, RefusesWhatCannotBeWrittenByName)
{
    const std::string dir = fresh_folder("refused");
    EXPECT_EQ(error_of([&] { OutputFile out(dir); }), dir + " is a directory, not a file to write");
    const std::string through = dir + "/to-folder";
    ASSERT_EQ(symlink(dir.c_str(), through.c_str()), 0);
    // The message names the link as the caller gave it, not the folder behind it.
    EXPECT_EQ(error_of([&] { OutputFile out(through); }), through + " is a directory, not a file to write");
    const std::string file = testing::temp_file("refused/file", "x");
    EXPECT_EQ(error_of([&] { OutputFile out(file + "/below"); }), "cannot write " + file + "/below: Not a directory");
}

// The message of what `f` throws as a user other than root (in a child, when the test runs as root; a
// root process may write anywhere).
std::string error_as_a_user(const std::function<void()> &f)
{
    if (geteuid() != 0) {
        return error_of(f);
    }
    int ends[2];
    if (pipe(ends) != 0) {
        // This text and "(no other user)" match no expected message, so a failed setup fails the
        // test instead of passing unnoticed.
        return "(no pipe)";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The group is changed first: once the user is no longer root, the process may not change
        // its group.
        const std::string message = setgid(65534) == 0 && setuid(65534) == 0 ? error_of(f) : "(no other user)";
        const ssize_t ignored = write(ends[1], message.data(), message.size());
        (void)ignored;
        // Leaves without exit handlers or flushing, so the child neither goes on with the test run
        // nor prints the parent's buffered output a second time.
        _exit(0);
    }
    // The parent's copy of the writing end must be closed, or the read loop below would never see
    // the end of the message.
    close(ends[1]);
    std::string message;
    char chunk[512];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) {
        message.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return message;
}

// A file replaced whole needs a new file beside it: a folder that takes none refuses the output by name,
// as does a file that may not be written.
TEST(OutputFile, ThePlaceMustTakeANewFile)
{
    // The other user must be able to pass through the temporary folder to reach the files; 0711
    // allows that without letting it list them.
    chmod(testing::temp_path("").c_str(), 0711);
    const std::string dir = fresh_folder("locked");
    const std::string open_file = testing::temp_file("locked/open", "old");
    const std::string closed_file = testing::temp_file("own-closed", "old");
    // The file itself lets anyone write, so only its folder, closed below once the file is in it,
    // can be the reason for the refusal.
    chmod(open_file.c_str(), 0666);
    chmod(dir.c_str(), 0555);
    chmod(closed_file.c_str(), 0444);
    EXPECT_EQ(error_as_a_user([&] { OutputFile out(open_file); }),
              "cannot write " + open_file + ": its folder " + dir +
                  " takes no new file, which replacing it whole needs (Permission denied)");
    // Nothing is there to replace, so the message is the plain one, without the explanation about
    // the folder.
    EXPECT_EQ(error_as_a_user([&] { OutputFile out(dir + "/new"); }), "cannot write " + dir + "/new: Permission denied");
    EXPECT_EQ(error_as_a_user([&] { OutputFile out(closed_file); }), "cannot write " + closed_file + ": Permission denied");
    // Writing is allowed again, since a user other than root could not remove the folder's entries
    // without it.
    chmod(dir.c_str(), 0700);
    chmod(testing::temp_path("").c_str(), 0700);
    EXPECT_EQ(read_whole(open_file), "old");
}

// The status of a ToolError that `f` throws; 0 when it throws none.

}  // namespace
}  // namespace tarnek::tool
