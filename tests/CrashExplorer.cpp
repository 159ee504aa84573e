/*
 * Turns strace logs into a list of disk operations on one folder, builds the states a power cut
 * could leave of one file there, and judges each state. Log lines become Call values, which
 * Follower replays in time order into the ops of a CrashTrace. exploreCrashes() then sorts those
 * ops into one Stream per file plus one for the folder, and rebuilds names and bytes from prefixes
 * of them. File numbers tie the steps together, with -1 for the folder and -2 for no file at the
 * name. An entry in the trace's unknown list stops the exploration with a problem instead of a
 * verdict. traceAndExplore() runs the whole chain and has to read the folder's contents before the
 * traced program starts.
 */
#include "CrashExplorer.h"

#include "RigFixture.h"
#include "TestSupport.h"
#include "WaveFile.h"
#include "runtime/MemoryStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace
{

// One line of strace's: "TIME NAME(ARGS) = RESULT [ERROR (TEXT)] <DURATION>".
struct Call {
    double start = 0, end = 0;
    std::string name;
    std::vector<std::string> args;
    // Stays negative for a call that failed or whose result was not shown; Follower::follow()
    // skips such calls.
    long long result = -1;
};

// Splits ARGS at the commas outside quotes, braces and brackets.
std::vector<std::string> splitArgs(const std::string& text)
{
    // For 3, "a,b", 4 this gives the three parts 3, "a,b" and 4. The quotes stay on, because
    // unquote() uses them to tell a complete string from one cut short.
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current += c;
            // Copying the escaped character together with its backslash keeps an escaped quote
            // from ending the string.
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == '"')
                quoted = false;
            // Brackets and commas inside a string must not reach the depth count or the split
            // below.
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '{' || c == '[' || c == '(') ++depth;
        if (c == '}' || c == ']' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            args.push_back(current);
            current.clear();
            // Drops the one blank after the comma, so that arguments can be compared as they are,
            // as resolve() does with AT_FDCWD.
            if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
            continue;
        }
        current += c;
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

std::optional<Call> parseLine(const std::string& line)
{
    Call call;
    const std::size_t space = line.find(' ');
    const std::size_t open = line.find('(', space);
    const std::size_t duration = line.rfind(" <");
    const std::size_t equals = line.rfind(" = ", duration);
    // strace pads the closing parenthesis with blanks up to a column.
    const std::size_t close = line.find_last_not_of(' ', equals);
    // Lines of another shape, such as strace's notes on signals and exits, have no duration and
    // are dropped here. The test for npos comes before line[close], which would otherwise read out
    // of range.
    if (space == std::string::npos || open == std::string::npos || duration == std::string::npos ||
        equals == std::string::npos || close == std::string::npos || line[close] != ')')
        return std::nullopt;
    try {
        call.start = std::stod(line.substr(0, space));
        call.end = call.start + std::stod(line.substr(duration + 2));
        call.name = line.substr(space + 1, open - space - 1);
        call.args = splitArgs(line.substr(open + 1, close - open - 1));
        const std::string result = line.substr(equals + 3, duration - equals - 3);
        // A result of ? means that strace saw no return value. Otherwise stoll stops after the
        // number, so "-1 ENOENT (...)" gives -1, and base 0 also takes hexadecimal results.
        call.result = result.rfind('?', 0) == 0 ? -1 : std::stoll(result, nullptr, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return call;
}

// The bytes of a C string as strace prints it; none when it was cut short.
std::optional<std::string> unquote(const std::string& text)
{
    // strace puts dots after the closing quote of a shortened string, so its last character is no
    // quote. A bare pointer or NULL fails the same test.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'x') {
            // The index stands on the x here; moving it by 2 leaves it on the second digit, and
            // the loop's own step goes past it.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7') {
            // Takes one to three octal digits, so \12 becomes 1 * 8 + 2 = 10, a newline. The
            // closing quote is no digit and ends the scan inside the text.
            std::size_t n = 0;
            int value = 0;
            while (n < 3 && text[i + n] >= '0' && text[i + n] <= '7')
                value = value * 8 + (text[i + n++] - '0');
            out += static_cast<char>(value);
            i += n - 1;
        } else {
            // The two strings are paired by position. A character not listed, such as an escaped
            // quote or backslash, stands for itself.
            static const std::string from = "nrtvf", to = "\n\r\t\v\f";
            const std::size_t k = from.find(c);
            out += k == std::string::npos ? c : to[k];
        }
    }
    return out;
}

// Reads decimal, 0x and leading-zero octal numbers. Text that is no number gives -1, which matches
// no entry of m_fds because only results of 0 or more are stored there.
long long number(const std::string& text)
{
    try {
        return std::stoll(text, nullptr, 0);
    } catch (const std::exception&) {
        return -1;
    }
}

// Follows the calls in time order: descriptors, their offsets, and which
// names in the folder stand for which file.
class Follower
{
public:
    // The folder has to come in lexically normal form, since resolve() compares it with normalised
    // paths. New files are numbered after the highest known one, so they never share a number with
    // a file whose earlier bytes are in contents.
    Follower(CrashTrace& trace, std::string folder) : m_trace(trace), m_folder(std::move(folder))
    {
        m_names = trace.names;
        for (const auto& [name, file] : trace.names)
            m_nextFile = std::max(m_nextFile, file + 1);
    }

    // Calls have to arrive sorted by start time, because each one is read against the descriptors,
    // offsets and names left by those before it.
    void follow(const Call& call)
    {
        const auto& a = call.args;
        const std::string& n = call.name;
        if (call.result < 0) return;
        // Calls without a directory argument are resolved as if given AT_FDCWD, for which
        // resolve() accepts absolute paths only. Calls that work on a descriptor go through at(),
        // which ignores descriptors not opened in the folder, and lseek takes its new offset from
        // the result, whatever the origin was.
        if (n == "openat" && a.size() >= 3)
            opened(call, resolve(a[0], a[1]), a[2]);
        else if (n == "open" && a.size() >= 2)
            opened(call, resolve("AT_FDCWD", a[0]), a[1]);
        else if (n == "creat" && !a.empty())
            opened(call, resolve("AT_FDCWD", a[0]), "O_CREAT|O_WRONLY|O_TRUNC");
        else if ((n == "write" || n == "pwrite64") && a.size() >= 3)
            written(call);
        else if (n == "lseek" && a.size() == 3)
            at(a[0], [&](Description& d) { d.offset = call.result; });
        else if (n == "ftruncate" && a.size() == 2)
            at(a[0], [&](Description& d) { add(call, Op::Truncate, d.file, number(a[1])); });
        else if ((n == "fsync" || n == "fdatasync") && a.size() == 1)
            at(a[0], [&](Description& d) { add(call, Op::Sync, d.file); });
        else if (n == "sync" || n == "syncfs")
            add(call, Op::SyncAll, -1);
        else if (n == "close" && a.size() == 1)
            m_fds.erase(static_cast<int>(number(a[0])));
        else if ((n == "dup" || n == "dup2" || n == "dup3") && !a.empty())
            duplicated(a[0], call.result);
        else if (n == "fcntl" && a.size() >= 2 && a[1].rfind("F_DUPFD", 0) == 0)
            duplicated(a[0], call.result);
        else if (n == "rename" && a.size() == 2)
            renamed(call, resolve("AT_FDCWD", a[0]), resolve("AT_FDCWD", a[1]));
        else if ((n == "renameat" || n == "renameat2") && a.size() >= 4)
            renamed(call, resolve(a[0], a[1]), resolve(a[2], a[3]));
        else if (n == "unlink" && a.size() == 1)
            unlinked(call, resolve("AT_FDCWD", a[0]));
        else if (n == "unlinkat" && a.size() >= 2)
            unlinked(call, resolve(a[0], a[1]));
        else if (n.find("writev") != std::string::npos || n == "fallocate" ||
                 n == "copy_file_range")
            at(a[0], [&](Description&) { m_trace.unknown.push_back(n); });
        else if ((n == "link" && a.size() == 2 &&
                  (resolve("AT_FDCWD", a[0]) || resolve("AT_FDCWD", a[1]))) ||
                 (n == "linkat" && a.size() >= 4 && (resolve(a[0], a[1]) || resolve(a[2], a[3]))))
            m_trace.unknown.push_back(n);
    }

private:
    using Op = CrashTrace::Op;
    // One open file as the kernel sees it. Duplicated descriptors share a Description, so a write
    // through one moves the offset for the other, too.
    struct Description {
        int file; // -1: the folder
        std::int64_t offset = 0;
    };

    // A name in the folder, "." for the folder itself, or nothing.
    std::optional<std::string> resolve(const std::string& dirfd, const std::string& quoted)
    {
        const std::optional<std::string> path = unquote(quoted);
        if (!path) return std::nullopt;
        // With the folder /t, the path /t/./a.wav gives a.wav, /t gives ".", and /t/sub/a.wav
        // gives nothing. The comparison is purely by text and does not look at the disk, where the
        // names may have changed since.
        std::filesystem::path full(*path);
        if (full.is_relative()) {
            // A relative path counts only when its descriptor is known to be the folder itself;
            // the traced program's working directory is not tracked.
            const auto d = m_fds.find(static_cast<int>(number(dirfd)));
            if (dirfd == "AT_FDCWD" || d == m_fds.end() || d->second->file != -1)
                return std::nullopt;
            full = std::filesystem::path(m_folder) / full;
        }
        full = full.lexically_normal();
        if (full == std::filesystem::path(m_folder)) return ".";
        if (full.parent_path() != std::filesystem::path(m_folder)) return std::nullopt;
        return full.filename().string();
    }

    void opened(const Call& call, const std::optional<std::string>& name, const std::string& flags)
    {
        if (!name) return;
        // Opening the folder keeps -1 and records no operation, but the descriptor is still
        // stored, so that a later fsync on it counts as a sync of the folder.
        int file = -1;
        if (*name != ".") {
            const auto named = m_names.find(*name);
            if (named == m_names.end()) {
                // A name not seen before means that this call made the file, whatever its flags
                // say.
                file = m_nextFile++;
                m_names[*name] = file;
                add(call, Op::Create, file).to = *name;
            } else {
                file = named->second;
                if (flags.find("O_TRUNC") != std::string::npos) add(call, Op::Truncate, file, 0);
            }
        }
        // Replaces an older entry when the kernel reuses a descriptor number, and starts at offset
        // 0.
        m_fds[static_cast<int>(call.result)] = std::make_shared<Description>(Description{file});
    }

    void written(const Call& call)
    {
        at(call.args[0], [&](Description& d) {
            std::optional<std::string> bytes = unquote(call.args[1]);
            // The trace shows the bytes asked for, while the result is how many were written.
            // Fewer bytes than the result means the log lacks some of them, and the state could
            // not be rebuilt.
            if (!bytes || bytes->size() < static_cast<std::size_t>(call.result))
                return m_trace.unknown.push_back(call.name + " cut short");
            // After a short write only the part that was accepted belongs in the file.
            bytes->resize(static_cast<std::size_t>(call.result));
            const bool positioned = call.name == "pwrite64";
            const std::int64_t offset = positioned ? number(call.args[3]) : d.offset;
            add(call, Op::Write, d.file, offset, std::move(*bytes));
            // pwrite64 carries its own offset and leaves the shared one where it was; only write
            // moves it.
            if (!positioned) d.offset += call.result;
        });
    }

    void renamed(const Call& call, const std::optional<std::string>& from,
                 const std::optional<std::string>& to)
    {
        if (!from && !to) return;
        const auto moved = from ? m_names.find(*from) : m_names.end();
        // A move into or out of the folder, or of a name not known here, cannot be expressed as a
        // Rename between two known names, so it is reported as unknown.
        if (!to || moved == m_names.end()) return m_trace.unknown.push_back(call.name);
        // The target takes over the file's number, and whatever file had that name before merely
        // loses it. Inserting into a std::map leaves the iterator valid for the erase that
        // follows.
        m_names[*to] = moved->second;
        m_names.erase(moved);
        Op& op = add(call, Op::Rename, -1);
        op.from = *from;
        op.to = *to;
    }

    void unlinked(const Call& call, const std::optional<std::string>& name)
    {
        if (!name) return;
        // Only the name goes. Descriptors still open on the file keep their Description, so later
        // writes are still recorded under its number.
        m_names.erase(*name);
        add(call, Op::Unlink, -1).from = *name;
    }

    void duplicated(const std::string& fd, long long copy)
    {
        const auto original = m_fds.find(static_cast<int>(number(fd)));
        if (original != m_fds.end()) m_fds[static_cast<int>(copy)] = original->second;
    }

    template <typename F> void at(const std::string& fd, F&& f)
    {
        const auto found = m_fds.find(static_cast<int>(number(fd)));
        if (found != m_fds.end()) f(*found->second);
    }

    Op& add(const Call& call, Op::Kind kind, int file, std::int64_t offset = 0,
            std::string bytes = {})
    {
        // The returned reference is good only until the next add(), because ops is a vector that
        // may move. Callers use it at once to fill in the names, which start empty.
        return m_trace.ops.emplace_back(
            Op{kind, call.start, call.end, file, {}, {}, offset, std::move(bytes)});
    }

    CrashTrace& m_trace;
    std::string m_folder;
    // The names as the program sees them at the current call; trace.names keeps the state before
    // the trace, from which namesAfter() starts.
    std::map<std::string, int> m_names;
    std::map<int, std::shared_ptr<Description>> m_fds;
    int m_nextFile = 0;
};

} // namespace

std::vector<std::string> straceArgs(const std::string& prefix)
{
    // A call added here also needs a branch in Follower::follow(), and a call missing here never
    // shows up in the trace. The options matter as well: parseLine() needs the start time and
    // duration, and a write longer than the -s limit ends up as unknown.
    const char* const calls =
        "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,"
        "fallocate,fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,link,linkat,"
        "unlink,unlinkat,close,dup,dup2,dup3,fcntl,copy_file_range";
    return {"strace", "-f", "-ff", "-ttt", "-T", "-xx", "-s", "65536", "-o", prefix, "-e", calls};
}

CrashTrace readStrace(const std::string& prefix, const std::string& folder,
                      const std::map<std::string, std::string>& before)
{
    CrashTrace trace;
    int file = 0;
    // Files present before the trace are numbered from 0 in the order of their names.
    for (const auto& [name, bytes] : before) {
        trace.names[name] = file;
        trace.contents[file++] = bytes;
    }
    std::vector<Call> calls;
    const std::filesystem::path base(prefix);
    for (const auto& entry : std::filesystem::directory_iterator(base.parent_path())) {
        // The dot keeps out other files in the same folder, such as the pid file that
        // traceAndExplore() puts beside the logs.
        if (entry.path().filename().string().rfind(base.filename().string() + ".", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (std::optional<Call> call = parseLine(line)) calls.push_back(std::move(*call));
    }
    // Merges the threads' logs into one order in time. Being stable, the sort keeps calls of one
    // thread with equal stamps in the order they were logged.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Call& a, const Call& b) { return a.start < b.start; });
    Follower follower(trace, std::filesystem::path(folder).lexically_normal().string());
    for (const Call& call : calls)
        follower.follow(call);
    return trace;
}

namespace
{

using Op = CrashTrace::Op;

// What a file or the folder holds once the first `count` of its operations
// reached the disk.
std::string fileAfter(const CrashTrace& trace, const std::vector<const Op*>& ops, int file,
                      std::size_t count)
{
    // A file created during the trace has no entry in contents and begins empty.
    const auto initial = trace.contents.find(file);
    std::string bytes = initial == trace.contents.end() ? std::string() : initial->second;
    for (std::size_t i = 0; i < count; ++i) {
        const Op& op = *ops[i];
        // A file's stream holds only writes and truncations, so whatever is not a Truncate is
        // handled as a Write.
        if (op.kind == Op::Truncate) {
            bytes.resize(static_cast<std::size_t>(op.offset));
            continue;
        }
        const std::size_t end = static_cast<std::size_t>(op.offset) + op.bytes.size();
        // A write past the end fills the gap with zero bytes, while one inside the file changes
        // nothing in its length: 4 bytes at offset 40 leave a file of 294 bytes at 294.
        if (bytes.size() < end) bytes.resize(end);
        std::copy(op.bytes.begin(), op.bytes.end(), bytes.begin() + op.offset);
    }
    return bytes;
}

std::map<std::string, int> namesAfter(const CrashTrace& trace, const std::vector<const Op*>& ops,
                                      std::size_t count)
{
    std::map<std::string, int> names = trace.names;
    for (std::size_t i = 0; i < count; ++i) {
        const Op& op = *ops[i];
        if (op.kind == Op::Create) names[op.to] = op.file;
        if (op.kind == Op::Rename) {
            // A prefix that holds the rename also holds the operation that made its source, so the
            // source name is present. An existing target is replaced in the same step.
            names[op.to] = names[op.from];
            names.erase(op.from);
        }
        if (op.kind == Op::Unlink) names.erase(op.from);
    }
    return names;
}

// The operations of one file (-1: the folder) and the syncs that cover them.
struct Stream {
    std::vector<const Op*> ops;
    std::vector<const Op*> syncs;

    // How many of the operations reached the disk for certain by time t, and
    // how many may have.
    std::size_t durable(double t) const
    {
        // With operations ending at 1, 2 and 5 and a sync from 3 to 4, the result is 2 for t = 4.5
        // but 0 for t = 4, since a sync counts only once it has ended before t. Counting stops at
        // the first operation not finished when the sync began, so the result is the length of a
        // prefix.
        std::size_t most = 0;
        for (const Op* sync : syncs) {
            if (sync->end >= t) continue;
            std::size_t covered = 0;
            while (covered < ops.size() && ops[covered]->end <= sync->start)
                ++covered;
            most = std::max(most, covered);
        }
        return most;
    }
    std::size_t begun(double t) const
    {
        // The operations are sorted by start, so this count is a prefix length too. It is never
        // below durable(t), because an operation covered by a finished sync must have begun before
        // t.
        return static_cast<std::size_t>(
            std::count_if(ops.begin(), ops.end(), [t](const Op* op) { return op->start < t; }));
    }
};

struct Take {
    WAVEFORMATEX format{};
    std::size_t dataStart = 0;
    // The sound alone, without header or pad byte; every state's data is compared with its
    // beginning.
    std::string data;
    double rate = 0; // bytes a second
    double start = 0, end = 0;
};

} // namespace

CrashReport exploreCrashes(const CrashTrace& trace, const std::string& name)
{
    CrashReport report;
    // One call left out could change the names or bytes of every later state, so no verdict is
    // given.
    if (!trace.unknown.empty()) {
        report.problem = "calls the explorer cannot follow: " + trace.unknown.front();
        return report;
    }
    // Every file's, the folder's (-1), and none for no file at the name (-2).
    std::map<int, Stream> streams{{-1, {}}, {-2, {}}};
    for (const Op& op : trace.ops) {
        const bool folderOp =
            op.kind == Op::Create || op.kind == Op::Rename || op.kind == Op::Unlink;
        if (op.kind != Op::SyncAll)
            (op.kind == Op::Sync ? streams[op.file].syncs : streams[folderOp ? -1 : op.file].ops)
                .push_back(&op);
    }
    // Runs after the first loop so that the streams of all files with operations exist by now. The
    // order within syncs is of no matter, as durable() takes the maximum.
    for (const Op& op : trace.ops)
        if (op.kind == Op::SyncAll)
            for (auto& [file, stream] : streams)
                stream.syncs.push_back(&op);
    // The reference stays valid although streams may still gain entries below, because a std::map
    // does not move its nodes.
    const Stream& folder = streams.at(-1);

    // The take: what the program left at the name, all of it.
    const std::map<std::string, int> finalNames = namesAfter(trace, folder.ops, folder.ops.size());
    const auto last = finalNames.find(name);
    if (last == finalNames.end()) {
        report.problem = "nothing at " + name + " at the end of the trace";
        return report;
    }
    const int takeFile = last->second;
    Take take;
    {
        const std::string bytes =
            fileAfter(trace, streams[takeFile].ops, takeFile, streams[takeFile].ops.size());
        TMemoryStream stream(std::vector<char>(bytes.begin(), bytes.end()));
        std::uint32_t counted = 0;
        try {
            // If this throws EWaveTruncatedError, counted stays 0 and the data is taken from the
            // stream's position to the end of the file.
            counted = ReadWaveHeader(stream, take.format);
        } catch (const EWaveTruncatedError&) {
        } catch (const EWaveFormatError& e) {
            report.problem = "the take at the end is no WAV file: " + e.Message;
            return report;
        }
        take.dataStart = static_cast<std::size_t>(stream.Position());
        // All the program wrote, counted or not (a killed take), but the pad
        // byte that completes odd data.
        take.data = bytes.substr(take.dataStart);
        if (counted % 2 == 1 && take.data.size() == counted + 1u) take.data.pop_back();
        take.rate = take.format.nAvgBytesPerSec;
    }
    take.start = std::numeric_limits<double>::infinity();
    for (const Op* op : streams[takeFile].ops) {
        // At 1000 bytes a second with data from byte 44, a block of 250 bytes written at offset
        // 294 at time 1000.55 has from 250 and reach 500, so the take began no later than 1000.05.
        // Writes to the header alone end at or before the data and have no say.
        const std::int64_t from = op->offset - static_cast<std::int64_t>(take.dataStart);
        const std::int64_t reach = from + static_cast<std::int64_t>(op->bytes.size());
        if (op->kind == Op::Write && reach > 0 && from < std::int64_t(take.data.size()))
            take.start = std::min(take.start, op->start - reach / take.rate);
    }
    // The start stays infinite when no write touched the data, and a rate of 0 does not give a
    // finite one either.
    if (take.data.empty() || take.rate <= 0 || !std::isfinite(take.start)) {
        report.problem = "the take holds no data";
        return report;
    }
    take.end = take.start + take.data.size() / take.rate;
    report.takeBytes = take.data.size();
    report.takeSeconds = take.data.size() / take.rate;

    const auto previous = trace.names.find(name);
    // Judges what a state leaves at the name at time t: how much of the take
    // is missing, or why the state breaks the promise.
    const auto judge = [&](std::optional<int> file, const std::string& bytes, double t,
                           std::string& why) {
        // The seconds of sound that existed at the cut, from 0 up to the length of the take. For
        // the infinite moment this is the whole take.
        const double spoken = std::max(0.0, std::min(t, take.end) - take.start);
        if (!file) {
            // With no earlier take an absent file is allowed, but the sound so far still counts as
            // missing, and the caller rejects the state once that passes the limit.
            if (previous != trace.names.end()) why = "the previous take is gone";
            return spoken;
        }
        // The file is recognised by its number, not its name, so a new file renamed over the old
        // take is judged as a new take.
        if (previous != trace.names.end() && *file == previous->second) {
            if (bytes != trace.contents.at(*file)) why = "the previous take was changed";
            return spoken;
        }
        TMemoryStream stream(std::vector<char>(bytes.begin(), bytes.end()));
        WAVEFORMATEX format{};
        std::uint32_t counted = 0;
        try {
            counted = ReadWaveHeader(stream, format);
        } catch (const EWaveFormatError& e) {
            why = "no readable WAV file (" + e.Message + ")";
            return spoken;
        }
        // The size is stored low byte first. Going through unsigned char keeps bytes from 0x80 up
        // from being extended with their sign.
        const std::uint32_t riff = static_cast<unsigned char>(bytes[4]) |
                                   static_cast<unsigned char>(bytes[5]) << 8 |
                                   static_cast<unsigned char>(bytes[6]) << 16 |
                                   std::uint32_t(static_cast<unsigned char>(bytes[7])) << 24;
        // The RIFF size leaves out its own first 8 bytes. With data from byte 44 and 500 bytes
        // counted, size + 8 has to be at least 544 and at most the file's length.
        const std::size_t start = static_cast<std::size_t>(stream.Position());
        if (format.nChannels != take.format.nChannels ||
            format.nSamplesPerSec != take.format.nSamplesPerSec ||
            format.wBitsPerSample != take.format.wBitsPerSample)
            why = "a WAV file of another format";
        else if (std::size_t(riff) + 8 > bytes.size() || std::size_t(riff) + 8 < start + counted)
            why = "its RIFF size " + std::to_string(riff) + " does not fit its " +
                  std::to_string(bytes.size()) + " bytes";
        else if (counted > take.data.size() ||
                 bytes.compare(start, counted, take.data, 0, counted) != 0)
            why = "its data is not the take's exact prefix";
        // Only data the header counts is held to be saved. A cut 2.30 s into the take with 2250
        // bytes counted at 1000 bytes a second leaves 0.05 s missing.
        return std::max(0.0, spoken - counted / take.rate);
    };

    // Every moment at which what may have reached the disk changes: just
    // before each call begins and ends, and after the last.
    std::set<double> moments{std::numeric_limits<double>::infinity()};
    for (const Op& op : trace.ops) {
        // Between two neighbouring moments neither durable() nor begun() changes while the sound
        // spoken can only grow, so testing the later one covers the worst case of the whole span.
        moments.insert(op.start);
        moments.insert(op.end);
    }
    struct State {
        double latest;
        bool unsynced; // nothing after the last syncs
    };
    // (folder operations, file at the name, its operations) -> when.
    std::map<std::tuple<std::size_t, int, std::size_t>, State> states;
    for (const double t : moments) {
        const std::size_t folderFrom = folder.durable(t), folderTo = folder.begun(t);
        // What reached the disk of the folder and of the file is independent, so each pairing is
        // tried: 2 possible folder prefixes with 3 file prefixes each give 6 states. This includes
        // a rename that landed before the data it should follow.
        for (std::size_t f = folderFrom; f <= folderTo; ++f) {
            const std::map<std::string, int> names = namesAfter(trace, folder.ops, f);
            const auto named = names.find(name);
            const int file = named == names.end() ? -2 : named->second;
            const Stream& stream = streams[file];
            const std::size_t from = stream.durable(t), to = stream.begun(t);
            for (std::size_t c = from; c <= to; ++c) {
                // A new entry starts with latest 0 and unsynced false. A state possible at many
                // moments is kept once, with the latest cut, when the most sound is missing.
                State& state = states[{f, file, c}];
                state.latest = std::max(state.latest, t);
                state.unsynced = state.unsynced || (f == folderFrom && c == from);
            }
        }
    }
    report.states = states.size();
    for (const auto& [key, state] : states) {
        const auto [f, file, c] = key;
        const std::string bytes = file == -2 ? "" : fileAfter(trace, streams[file].ops, file, c);
        std::string why;
        const double missing =
            judge(file == -2 ? std::nullopt : std::optional(file), bytes, state.latest, why);
        // States that break the promise for another reason count towards the worst loss as well.
        report.worstMissing = std::max(report.worstMissing, missing);
        if (state.unsynced) report.worstUnsynced = std::max(report.worstUnsynced, missing);
        // A loss of exactly the limit still passes, and a reason found by judge() is not
        // overwritten.
        if (why.empty() && missing > MaxMissingSeconds) {
            char text[96];
            std::snprintf(text, sizeof text, "%.2f s of the take missing", missing);
            why = text;
        }
        if (why.empty()) continue;
        ++report.violations;
        if (report.examples.size() < 5) {
            char at[64];
            // The infinite last moment is shown as the end of the take. The value is negative for
            // a cut before the first sound.
            const double into = std::min(state.latest, take.end) - take.start;
            std::snprintf(at, sizeof at, "a cut %.2f s into the take: ", into);
            report.examples.push_back(at + why);
        }
    }
    return report;
}

CrashReport traceAndExplore(const std::vector<std::string>& command, const std::string& take,
                            const std::string& traces, const std::string& signal, std::size_t bytes,
                            std::string& output)
{
    // Waits until the pid file is filled and the take is long enough, then signals the process
    // named there, not strace, so that strace can finish its logs. An empty signal skips both, and
    // the take has to end by itself. If strace ends before the signal is due, the loop stops
    // instead of waiting forever.
    static const char* const script = R"sh(
        signal=$1 bytes=$2 file=$3 pidfile=$4
        shift 4
        # A sanitizer's leak check needs ptrace, which strace holds.
        export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        "$@" &
        tracer=$!
        size() { stat -c %s "$file" 2>/dev/null || echo 0; }
        while [ -n "$signal" ] && { [ ! -s "$pidfile" ] || [ $(size) -lt "$bytes" ]; }; do
            kill -0 $tracer 2>/dev/null || { echo "ended early"; exit 3; }
            sleep 0.05
        done
        [ -z "$signal" ] || kill -"$signal" "$(cat "$pidfile")"
        wait $tracer
        echo "status=$?"
    )sh";
    const std::filesystem::path path(take);
    const std::string folder = path.parent_path().string();
    // Has to be filled before the run, as the program may replace or change these files.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        before[entry.path().filename().string()] = readFile(entry.path().string());
    const std::string pidfile = traces + "/pid", prefix = traces + "/trace";
    // The "sh" after the script becomes $0, so the signal is $1, the byte count $2, the take $3
    // and the pid file $4. After the shift, "$@" is the strace command.
    std::vector<std::string> args{"/bin/sh", "-c",   script, "sh", signal, std::to_string(bytes),
                                  take,      pidfile};
    for (const std::string& arg : straceArgs(prefix))
        args.push_back(arg);
    // The traced shell tells its process number and becomes the program.
    for (const char* arg : {"sh", "-c", "echo $$ >\"$0\"; exec \"$@\""})
        args.push_back(arg);
    // Becomes $0 of the inner shell. Its exec keeps the process number, so the number written
    // there is that of the program itself.
    args.push_back(pidfile);
    args.insert(args.end(), command.begin(), command.end());
    // The exit status is not checked here; the caller finds it in output, in the line the script
    // prints.
    const Rig::Outcome run = Rig::run(args, 120);
    output = run.output;
    CrashReport report;
    if (run.timedOut)
        report.problem = "the traced take did not end";
    else
        report = exploreCrashes(readStrace(prefix, folder, before), path.filename().string());
    return report;
}
