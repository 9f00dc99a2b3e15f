// kesto-io doctor on setups made for the purpose: board lines naming devices of the test's own
// (pseudo-terminals, whose owner and mode a root test may set), TCP ports that answer and ports
// that refuse, a serial port held by a process the test starts, and a user without rights run
// in a mount namespace where /etc/group and /etc/passwd are the test's, so that a group joined
// in the file but not in the process can be shown.
#include "boards_conf.h"
#include "process.h"
#include "run_as_user.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A pseudo-terminal: the slave is the serial device a board line names, the master stays open
// here (a closed master hangs the slave up).
class Pty
{
  public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ptsname(master_);
    }
    ~Pty() { close(master_); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    const std::string &path() const { return path_; }

  private:
    int master_ = -1;
    std::string path_;
};

// A TCP port on the loopback: listening, or bound without listening, which refuses connections.
class Port
{
  public:
    explicit Port(bool listening)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            (listening && listen(fd_, 4) != 0) ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("no loopback port");
        number_ = ntohs(addr.sin_port);
    }
    ~Port() { close(fd_); }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;
    std::string number() const { return std::to_string(number_); }

  private:
    int fd_ = -1;
    unsigned number_ = 0;
};

// "\nLINE\n" in "\n" + out: the whole line, not a part of one.
testing::AssertionResult has_line(const std::string &out, const std::string &line)
{
    if (("\n" + out).find("\n" + line + "\n") != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no line\n  " << line << "\nin\n" << out;
}

RunResult doctor(const std::vector<std::string> &args = {})
{
    std::vector<std::string> argv{KESTO_IO, "doctor"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// What a case's board lines and expected lines are made from.
struct Fixtures {
    std::string dir;       // a folder of the test's own
    std::string pty;       // a serial device that root may open
    std::string answering; // a loopback port that takes connections
    std::string refusing;  // one that refuses them
};

struct DoctorCase {
    const char *name;
    std::function<std::string(const Fixtures &)> conf;
    std::function<std::vector<std::string>(const Fixtures &, const std::string &conf)> lines;
    int exit_code;
};

class Doctor : public testing::TestWithParam<DoctorCase>
{
  protected:
    BoardsConf conf;
    TempDir dir;
    Pty pty;
    Port answering{true}, refusing{false};
};

TEST_P(Doctor, SaysWhatIsWrongAndHowToFixIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the device nodes of these setups are opened by root";
    const DoctorCase &c = GetParam();
    // Whatever mode this machine's devpts gives a new terminal, a serial port's usual one.
    ASSERT_EQ(chown(pty.path().c_str(), 0, 20), 0);
    ASSERT_EQ(chmod(pty.path().c_str(), 0660), 0);
    const Fixtures setup{dir.path(), pty.path(), answering.number(), refusing.number()};
    conf.write(c.conf(setup));
    RunResult got = doctor();
    EXPECT_EQ(got.exit_code, c.exit_code) << got.out << got.err;
    EXPECT_EQ(got.err, "");
    for (const std::string &line : c.lines(setup, conf.path()))
        EXPECT_TRUE(has_line(got.out, line));
}

const char *const no_device_fix =
    "to fix: is the adapter plugged in? ls -l /dev/serial/by-id/ lists the adapters";

INSTANTIATE_TEST_SUITE_P(
    Setups, Doctor,
    testing::Values(
        DoctorCase{"Healthy",
                   [](const Fixtures &s) {
                       return "# a comment, then a blank line\n\nsim:\nmodbus-tcp://127.0.0.1:" +
                              s.answering + "?unit=1\nmodbus-rtu:" + s.pty + "?unit=1\n";
                   },
                   [](const Fixtures &s, const std::string &conf) {
                       return std::vector<std::string>{
                           "ok      configuration: " + conf + " (from $KESTO_CONFIG)",
                           "ok      board 0 (line 3): sim: parses",
                           "ok      board 1 (line 4): modbus-tcp://127.0.0.1:" + s.answering +
                               "?unit=1 parses",
                           "ok      board 1 (line 4): 127.0.0.1:" + s.answering +
                               " takes a connection",
                           "ok      board 2 (line 5): " + s.pty +
                               ": crw-rw---- root dialout, root may open it",
                           "6 ok, 0 warnings, 0 failed"};
                   },
                   0},
        DoctorCase{"EveryRefusedLineNotOnlyTheFirst",
                   [](const Fixtures &) { return "frob:\nsim:\nmodbus-tcp://?unit=1\n"; },
                   [](const Fixtures &, const std::string &conf) {
                       return std::vector<std::string>{
                           "fail    board 0 (line 1): " + conf + ":1: unknown scheme 'frob'",
                           "ok      board 1 (line 2): sim: parses",
                           "fail    board 2 (line 3): " + conf + ":3: empty host"};
                   },
                   1},
        DoctorCase{"MissingDevice",
                   [](const Fixtures &s) { return "modbus-rtu:" + s.dir + "/ttyUSB9?unit=1\n"; },
                   [](const Fixtures &s, const std::string &) {
                       return std::vector<std::string>{"fail    board 0 (line 1): " + s.dir +
                                                       "/ttyUSB9: no such device; " +
                                                       no_device_fix};
                   },
                   1},
        // A /dev/serial/by-id/ name is a link: the node it stands for is named too.
        DoctorCase{"PortByItsLink",
                   [](const Fixtures &s) {
                       std::filesystem::create_symlink(s.pty, s.dir + "/usb-adapter-port0");
                       return "modbus-rtu:" + s.dir + "/usb-adapter-port0?unit=1\n";
                   },
                   [](const Fixtures &s, const std::string &) {
                       return std::vector<std::string>{"ok      board 0 (line 1): " + s.dir +
                                                       "/usb-adapter-port0 (" + s.pty +
                                                       "): crw-rw---- root dialout, root may "
                                                       "open it"};
                   },
                   0},
        DoctorCase{"AFileThatIsNoDevice",
                   [](const Fixtures &s) { return "comedi:" + s.dir + "\n"; },
                   [](const Fixtures &s, const std::string &) {
                       return std::vector<std::string>{"fail    board 0 (line 1): " + s.dir +
                                                       " is not a device"};
                   },
                   1},
        DoctorCase{
            "MissingChip",
            [](const Fixtures &s) { return "gpio:" + s.dir + "/gpiochip7?out=0-3&in=4-7\n"; },
            [](const Fixtures &s, const std::string &) {
                return std::vector<std::string>{"fail    board 0 (line 1): " + s.dir +
                                                "/gpiochip7: no such device; to fix: "
                                                "gpiodetect lists the chips"};
            },
            1},
        DoctorCase{
            "TcpPortRefuses",
            [](const Fixtures &s) { return "modbus-tcp://127.0.0.1:" + s.refusing + "?unit=1\n"; },
            [](const Fixtures &s, const std::string &) {
                const std::string at = "127.0.0.1:" + s.refusing;
                return std::vector<std::string>{
                    "fail    board 0 (line 1): " + at + " takes no connection (" + at +
                    ": Connection refused); to fix: is the module on and on this network, "
                    "and its port " +
                    s.refusing + "?"};
            },
            1},
        // Every address of the name is tried, until one answers: ::1 refuses here.
        DoctorCase{
            "HostByName",
            [](const Fixtures &s) { return "modbus-tcp://localhost:" + s.answering + "?unit=1\n"; },
            [](const Fixtures &s, const std::string &) {
                return std::vector<std::string>{
                    "ok      board 0 (line 1): localhost:" + s.answering +
                    " (127.0.0.1:" + s.answering + ") takes a connection"};
            },
            0},
        // What a gpio: line names must be a GPIO chip; the chip access's own reason says so.
        DoctorCase{"ChipThatIsNoChip",
                   [](const Fixtures &s) { return "gpio:" + s.pty + "?out=0&in=1\n"; },
                   [](const Fixtures &s, const std::string &) {
                       return std::vector<std::string>{
                           "ok      board 0 (line 1): " + s.pty +
                               ": crw-rw---- root dialout, root may open it",
                           "fail    board 0 (line 1): '" + s.pty +
                               "' is not a GPIO chip (list chips with gpiodetect)"};
                   },
                   1},
        // .invalid never resolves; the resolver's reason depends on the machine's network.
        DoctorCase{"HostDoesNotResolve",
                   [](const Fixtures &) { return "modbus-tcp://module.invalid?unit=1\n"; },
                   [](const Fixtures &, const std::string &) {
                       addrinfo *found = nullptr;
                       int error = getaddrinfo("module.invalid", "502", nullptr, &found);
                       if (error == 0)
                           freeaddrinfo(found);
                       return std::vector<std::string>{
                           "fail    board 0 (line 1): module.invalid does not resolve: " +
                           std::string(error ? gai_strerror(error) : "(it resolved here)") +
                           "; to fix: check the host name, or give the module's address"};
                   },
                   1},
        // Boards on one serial line must agree; the line that disagrees is the one marked.
        DoctorCase{"LinesThatDisagree",
                   [](const Fixtures &s) {
                       return "modbus-rtu:" + s.pty + "?unit=1&baud=9600\nmodbus-rtu:" + s.pty +
                              "?unit=2&baud=19200\n";
                   },
                   [](const Fixtures &s, const std::string &conf) {
                       return std::vector<std::string>{
                           "ok      board 0 (line 1): modbus-rtu:" + s.pty +
                               "?unit=1&baud=9600 parses",
                           "fail    board 1 (line 2): " + conf + ":2: modbus-rtu: " + s.pty +
                               " is set to 19200 8N1 here but to 9600 8N1 on line 1 (boards on "
                               "one device share its settings)"};
                   },
                   1}),
    [](const testing::TestParamInfo<DoctorCase> &info) { return info.param.name; });

// Where the configuration came from, for each of the places the driver looks.
TEST(DoctorConfiguration, NamesTheFileAndWhereItCameFrom)
{
    TempDir home;
    ScopedEnv no_forced("KESTO_CONFIG", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", home.path().c_str());
    if (std::filesystem::exists("/etc/kesto/boards.conf"))
        GTEST_SKIP() << "this machine has an /etc/kesto/boards.conf";
    RunResult built_in = doctor();
    EXPECT_EQ(built_in.exit_code, 0);
    EXPECT_TRUE(has_line(built_in.out, "ok      configuration: built-in default (no boards.conf "
                                       "found: two simulated boards)"));

    const std::string user = home.write("kesto/boards.conf", "sim:\n");
    RunResult users = doctor();
    EXPECT_EQ(users.exit_code, 0);
    EXPECT_TRUE(has_line(users.out, "ok      configuration: " + user +
                                        " (the user's, from $XDG_CONFIG_HOME/kesto/boards.conf)"));

    const std::string missing = home.path() + "/none.conf";
    ScopedEnv forced("KESTO_CONFIG", missing.c_str());
    RunResult unreadable = doctor();
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_EQ(unreadable.out, "fail    configuration: " + missing +
                                  ": cannot read: No such file or directory (from $KESTO_CONFIG)\n"
                                  "0 ok, 0 warnings, 1 failed\n");
}

TEST(DoctorConfiguration, ChosenBoardsOnlyAndJson)
{
    BoardsConf conf;
    conf.write("sim:\nfrob:\n");
    RunResult one = doctor({"0"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.out, "ok      configuration: " + conf.path() +
                           " (from $KESTO_CONFIG)\nok      board 0 (line 1): sim: parses\n"
                           "2 ok, 0 warnings, 0 failed\n");
    RunResult json = doctor({"1", "--json"});
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out,
              "{\"config\":{\"file\":\"" + conf.path() +
                  "\",\"origin\":\"environment\"},\"findings\":["
                  "{\"level\":\"ok\",\"subject\":\"configuration\",\"text\":\"" +
                  conf.path() +
                  " (from $KESTO_CONFIG)\"},"
                  "{\"level\":\"fail\",\"subject\":\"board 1 (line 2)\",\"text\":\"" +
                  conf.path() +
                  ":2: unknown scheme 'frob'\"}],\"ok\":1,\"warnings\":0,\"failed\":1}\n");
    RunResult none = doctor({"2"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "kesto-io: doctor: no board 2 (" + conf.path() + " has 2)\n");
    RunResult typo = doctor({"--jsn"});
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_EQ(typo.err, "kesto-io: doctor: unknown option '--jsn' (known: --json)\n");
}

// A serial port another process holds: a process of the test's own, started from a copy of
// sleep under the name it is to have, with the port on its standard input.
struct HolderCase {
    const char *name; // the holder's program name
    std::string fix;
};

class DoctorHolder : public testing::TestWithParam<HolderCase>
{
};

TEST_P(DoctorHolder, NamesTheProcessAndHowToStopIt)
{
    const HolderCase &c = GetParam();
    TempDir dir;
    Pty pty;
    BoardsConf conf;
    conf.write("modbus-rtu:" + pty.path() + "?unit=1\n");
    const std::string program = dir.path() + "/" + c.name;
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Process holder({"sh", "-c", "exec \"$0\" 60 < \"$1\"", program, pty.path()});
    // The shell opens the port and then becomes the holder; wait until it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    RunResult got;
    do {
        got = doctor();
    } while (got.out.find(" is held by ") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(got.exit_code, 1);
    std::string pid;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        char link[PATH_MAX];
        const std::string fd0 = entry.path().string() + "/fd/0";
        ssize_t n = readlink(fd0.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, size_t(n)) == pty.path())
            pid = entry.path().filename();
    }
    ASSERT_FALSE(pid.empty()) << got.out;
    std::string fix = c.fix;
    if (auto at = fix.find("PID"); at != std::string::npos)
        fix.replace(at, 3, pid);
    EXPECT_TRUE(has_line(got.out, "fail    board 0 (line 1): " + pty.path() +
                                      " is held by process " + pid + " (" + c.name + ")" + fix));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DoctorHolder,
    testing::Values(
        HolderCase{"a-second-master", "; to fix: two programs on one serial line garble each "
                                      "other's frames: stop it (kill PID) first"},
        HolderCase{"ModemManager",
                   ", which probes every new ttyUSB and ttyACM adapter for a modem; to fix: stop "
                   "it (sudo systemctl stop ModemManager), or keep it off the adapter with a udev "
                   "rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it; sudo systemctl disable "
                   "ModemManager where no modem is used"},
        HolderCase{"brltty",
                   ", which takes CH340 and other USB serial adapters for braille displays; to "
                   "fix: where no braille display is used: sudo systemctl mask --now "
                   "brltty-udev.service brltty.service, or sudo apt remove brltty; then plug the "
                   "adapter in again"}),
    [](const testing::TestParamInfo<HolderCase> &info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

// The process whose program is `program`, once it runs it; "" when none does in time.
std::string pid_running(const std::string &program)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path() / "exe", ec) == program)
                return entry.path().filename();
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

// A USB adapter's node while ModemManager runs without holding it: a warning, since it probes an
// adapter when it appears.  The node is a pseudo-terminal's device numbers as /dev/ttyACM0, on a
// /dev of the case's own in a mount namespace.
TEST(DoctorTakers, ModemManagerRunningIsAWarningForAUsbAdapter)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a /dev of its own needs root";
    TempDir dir;
    Pty pty;
    BoardsConf conf;
    conf.write("modbus-rtu:/dev/ttyACM0?unit=1\n");
    const std::string program = dir.path() + "/ModemManager";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Process taker({program, "60"});
    const std::string pid = pid_running(program);
    ASSERT_FALSE(pid.empty());
    struct stat st;
    ASSERT_EQ(stat(pty.path().c_str(), &st), 0);
    const std::string out = dir.path() + "/out";
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0 ||
            mknod("/dev/ttyACM0", S_IFCHR | 0660, st.st_rdev) != 0 ||
            mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0)
            _exit(77);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out_fd, STDOUT_FILENO);
        execl(KESTO_IO, KESTO_IO, "doctor", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    std::ifstream o(out);
    const std::string got{std::istreambuf_iterator<char>(o), {}};
    EXPECT_TRUE(has_line(got, "warning board 0 (line 1): ModemManager is running (process " + pid +
                                  "), which probes every new ttyUSB and ttyACM adapter for a "
                                  "modem; to fix: stop it (sudo systemctl stop ModemManager), or "
                                  "keep it off the adapter with a udev rule that sets "
                                  "ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it; sudo systemctl disable "
                                  "ModemManager where no modem is used"));
}

// A user without rights, in a mount namespace whose /etc/group and /etc/passwd are the case's:
// the device's owner and mode, the user's groups in the file and in the process, and the fix.
struct AccessCase {
    const char *name;
    const char *scheme; // modbus-rtu or gpio
    const char *query;
    gid_t device_group;
    mode_t device_mode;
    std::string etc_group;      // the user is kestotest, uid and gid 4242
    std::vector<gid_t> process; // the groups the user's process has
    std::string finding;        // after "board 0 (line 1): DEVICE: "
    int exit_code;
    bool rule_installed = false; // /usr/lib/udev/rules.d has 60-kesto-gpio.rules
};

// Where udev reads rules from; each that exists is an empty folder in the case's namespace, but
// the one the package installs its rule in, which has the rule where the case installs it.
const char *const rule_dirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                 "/lib/udev/rules.d"};
const char packaged_rules[] = "/usr/lib/udev/rules.d";

constexpr unsigned user = 4242;

// Runs kesto-io doctor as the case's user in a namespace of its own.  Exits 77 (as a skip) where
// no mount namespace can be made.
RunResult doctor_as(const AccessCase &c, const TempDir &dir)
{
    const std::string group = dir.write("group", c.etc_group);
    const std::string passwd = dir.write(
        "passwd", "root:x:0:0::/root:/bin/sh\nkestotest:x:4242:4242::/nonexistent:/bin/false\n");
    const std::string out = dir.path() + "/out", err = dir.path() + "/err";
    const std::string no_rules = dir.write("no-rules/.keep", ""), rules = dir.path() + "/rules";
    dir.write("rules/60-kesto-gpio.rules", "");
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(77);
        if (mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
            mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        const std::string empty = std::filesystem::path(no_rules).parent_path().string();
        for (const char *rule_dir : rule_dirs)
            if (std::filesystem::is_directory(rule_dir) &&
                mount(empty.c_str(), rule_dir, nullptr, MS_BIND, nullptr) != 0)
                _exit(77);
        // Last: with /lib a link to /usr/lib, both names are one folder.
        if (c.rule_installed &&
            mount(rules.c_str(), packaged_rules, nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out_fd, STDOUT_FILENO);
        RunResult r = run_as_user(user, c.process, [] {
            // A build tree under root's own home is closed to every other user.
            if (access(KESTO_IO, X_OK) != 0)
                return 78;
            execl(KESTO_IO, KESTO_IO, "doctor", nullptr);
            return 127;
        });
        if (write(err_fd, r.err.data(), r.err.size()) < 0)
            _exit(101);
        _exit(r.exit_code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream o(out), e(err);
    result.out.assign(std::istreambuf_iterator<char>(o), {});
    result.err.assign(std::istreambuf_iterator<char>(e), {});
    return result;
}

class DoctorAccess : public testing::TestWithParam<AccessCase>
{
};

TEST_P(DoctorAccess, GivesTheFixForTheUsersGroups)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a device another owner and becoming another user need root";
    const AccessCase &c = GetParam();
    TempDir dir;
    Pty pty;
    ASSERT_EQ(chown(pty.path().c_str(), 0, c.device_group), 0);
    ASSERT_EQ(chmod(pty.path().c_str(), c.device_mode), 0);
    BoardsConf conf;
    conf.write(std::string(c.scheme) + ":" + pty.path() + c.query + "\n");
    RunResult got = doctor_as(c, dir);
    if (got.exit_code == 77)
        GTEST_SKIP() << "no mount namespace here";
    if (got.exit_code == 78)
        GTEST_SKIP() << KESTO_IO << " cannot be run by another user here";
    EXPECT_EQ(got.exit_code, c.exit_code) << got.out << got.err;
    EXPECT_TRUE(has_line(got.out, "fail    board 0 (line 1): " + pty.path() + ": " + c.finding))
        << got.err;
}

const std::string etc_group = "root:x:0:\ntty:x:5:\ndialout:x:20:";

INSTANTIATE_TEST_SUITE_P(
    Users, DoctorAccess,
    testing::Values(
        AccessCase{"NotInTheGroup",
                   "modbus-rtu",
                   "?unit=1",
                   20,
                   0660,
                   etc_group + "\n",
                   {},
                   "crw-rw---- root dialout, kestotest may not open it; to fix: join the group "
                   "dialout: sudo usermod -a -G dialout kestotest, then log in again",
                   1},
        AccessCase{"JoinedButNotLoggedInAgain",
                   "modbus-rtu",
                   "?unit=1",
                   20,
                   0660,
                   etc_group + "kestotest\n",
                   {},
                   "crw-rw---- root dialout, kestotest may not open it; to fix: kestotest is in "
                   "the group dialout in /etc/group, but this session is not yet: log in again "
                   "(or run newgrp dialout)",
                   1},
        // No gpio group, no rule: everything a Debian system without the package lacks.
        AccessCase{"ChipOfRootAlone",
                   "gpio",
                   "?out=0&in=1",
                   0,
                   0600,
                   etc_group + "\n",
                   {},
                   "crw------- root root, kestotest may not open it; to fix: create the group "
                   "gpio: sudo groupadd --system gpio (the kesto-dio-demo package creates it); "
                   "join it: sudo usermod -a -G gpio kestotest; install the udev rule "
                   "60-kesto-gpio.rules (packaging/udev/ in the source; the kesto-dio-demo "
                   "package installs it): sudo cp packaging/udev/60-kesto-gpio.rules "
                   "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger "
                   "--subsystem-match=gpio, then log in again",
                   1},
        AccessCase{"ChipOfRootWithTheGroupJoined",
                   "gpio",
                   "?out=0&in=1",
                   0,
                   0600,
                   etc_group + "\ngpio:x:990:kestotest\n",
                   {990},
                   "crw------- root root, kestotest may not open it; to fix: install the udev "
                   "rule 60-kesto-gpio.rules (packaging/udev/ in the source; the kesto-dio-demo "
                   "package installs it): sudo cp packaging/udev/60-kesto-gpio.rules "
                   "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger "
                   "--subsystem-match=gpio",
                   1},
        AccessCase{"RuleInstalledButNotApplied",
                   "gpio",
                   "?out=0&in=1",
                   0,
                   0600,
                   etc_group + "\ngpio:x:990:kestotest\n",
                   {990},
                   "crw------- root root, kestotest may not open it; to fix: the udev rule "
                   "/usr/lib/udev/rules.d/60-kesto-gpio.rules is installed but has not been "
                   "applied: "
                   "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=gpio",
                   1,
                   true}),
    [](const testing::TestParamInfo<AccessCase> &info) { return info.param.name; });

// The user in the group, in the file and in the process, may open the port; the other users'
// processes it cannot look into are a warning, not a failure.
TEST(DoctorAccessGranted, InTheGroupPassesWithAWarning)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a device another owner and becoming another user need root";
    TempDir dir;
    Pty pty;
    ASSERT_EQ(chown(pty.path().c_str(), 0, 20), 0);
    ASSERT_EQ(chmod(pty.path().c_str(), 0660), 0);
    BoardsConf conf;
    conf.write("modbus-rtu:" + pty.path() + "?unit=1\n");
    AccessCase c{"", "", "", 0, 0, etc_group + "kestotest\n", {20}, "", 0};
    RunResult got = doctor_as(c, dir);
    if (got.exit_code == 77)
        GTEST_SKIP() << "no mount namespace here";
    if (got.exit_code == 78)
        GTEST_SKIP() << KESTO_IO << " cannot be run by another user here";
    EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
    EXPECT_TRUE(has_line(got.out, "ok      board 0 (line 1): " + pty.path() +
                                      ": crw-rw---- root dialout, kestotest may open it"));
    EXPECT_NE(got.out.find("warning board 0 (line 1): the open files of "), std::string::npos)
        << got.out;
}

} // namespace
