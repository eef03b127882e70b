/*
 * Tests for files and folders, creates folder trees, converts times, cuts words and fields out of
 * Shift-JIS text and draws random numbers. The existence tests meet in PathMatches, which asks the
 * host about a plain name and lists the folder for a wildcard. File times are shifted to local
 * time when they are read, so splitting them into calendar fields must not apply the zone again.
 * The random functions share one state per thread, so a seed or an override touches the calling
 * thread alone.
 */
#include "shell/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostfile.h"
#include "platform/text.h"

namespace kiru {

namespace {

// Only meaningful for a byte known to start a character: the second byte of a double-byte
// character can have the value of a backslash.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position just after the last separator of the path (0 when there is none),
// found by a Shift-JIS-aware scan.
size_t LastComponentStart(std::string_view path) {
  const char* p = path.data();
  const char* end = p + path.size();
  size_t start = 0;
  while (p < end) {
    size_t n = SjisCharLength(p, end);
    // For "save\a.dat" the result is 5. For "save\" it is also 5, the length of the path, which is
    // how DirectoryExists recognises a final separator.
    if (n == 1 && IsSeparator(*p)) start = static_cast<size_t>(p - path.data()) + 1;
    p += n;
  }
  return start;
}

bool HasWildcard(std::string_view name) {
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    size_t n = SjisCharLength(p, end);
    if (n == 1 && (*p == '*' || *p == '?')) return true;
    p += n;
  }
  return false;
}

bool CharEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Case is folded for single-byte characters only; double-byte ones, full-width letters included,
  // must be identical.
  if (a.size() == 1) return AsciiToLower(a[0]) == AsciiToLower(b[0]);
  return a == b;
}

// The rest of a pattern matches an empty name rest when it is made of "*"
// and at most one "." (so that "*.*" and "name.*" also match names without
// an extension).
bool MatchesEmpty(std::string_view pattern) {
  bool dot = false;
  for (char c : pattern) {
    if (c == '*') continue;
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    return false;
  }
  return true;
}

// Wildcard match of one file name, character by character ("?" is one
// Shift-JIS character), letter case ignored.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  const char* pend = pattern.data() + pattern.size();
  const char* nend = name.data() + name.size();
  const char* p = pattern.data();
  const char* n = name.data();
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (n < nend) {
    size_t pl = SjisCharLength(p, pend);
    size_t nl = SjisCharLength(n, nend);
    if (pl == 1 && *p == '*') {
      // Remembers the place after the star and lets the star take nothing at first. A later
      // mismatch returns here, and a newer star replaces this one, so only the last star is ever
      // widened.
      starP = ++p;
      starN = n;
      continue;
    }
    if (pl != 0 && ((pl == 1 && *p == '?') || CharEqualNoCase({p, pl}, {n, nl}))) {
      p += pl;
      n += nl;
      continue;
    }
    if (!starP) return false;
    // The last star takes one more character and matching resumes behind it. With "*.dat" and
    // "a.b.dat", the try at the first "." fails on "b", so the star grows to "a.b" and the rest
    // matches.
    p = starP;
    starN += SjisCharLength(starN, nend);
    n = starN;
  }
  return MatchesEmpty({p, static_cast<size_t>(pend - p)});
}

enum class Want { kFile, kDirectory };

// Wildcards work in the last component only; the folder part is handed to the host as it stands.
bool PathMatches(std::string_view path, Want want) {
  size_t start = LastComponentStart(path);
  std::string_view last = path.substr(start);
  if (!HasWildcard(last)) {
    return want == Want::kDirectory ? HostDirectoryExists(path) : HostFileExists(path);
  }
  std::string folder(path.substr(0, start));
  if (folder.empty()) folder = ".";
  std::vector<HostDirectoryEntry> entries;
  if (!HostDirectoryList(folder, entries)) return false;
  for (const HostDirectoryEntry& e : entries) {
    // The kind is checked before the name, so a folder called "a.dat" does not satisfy a file
    // search for "*.dat".
    if (!(want == Want::kDirectory ? e.directory : e.regular)) continue;
    if (WildcardMatch(last, e.name)) return true;
  }
  return false;
}

constexpr int64_t kTicksPerSecond = 10'000'000;
// 134774 days of 86400 seconds, the distance between the FileTime epoch and the Unix epoch.
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600LL;

FileTime ToLocalFileTime(int64_t seconds, int64_t nanoseconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  int64_t offset = 0;
  // The offset is the one in force at that moment, daylight saving included; if the conversion
  // fails it stays 0 and the result is UTC. At UTC+9, Unix second 0 becomes 11644506000 seconds,
  // or 116445060000000000 ticks.
  if (::localtime_r(&t, &local)) offset = local.tm_gmtoff;
  int64_t ticks = (seconds + offset + kSecondsFrom1601To1970) * kTicksPerSecond + nanoseconds / 100;
  // FileTime is unsigned, so a time before 1601 is held at 0 instead of wrapping to a huge value.
  return ticks < 0 ? 0 : static_cast<FileTime>(ticks);
}

void CalendarFieldsSet(const struct tm& cal, int millisecond, LocalDateTime& out) {
  // struct tm counts years from 1900 and months from 0, so 107 and 0 mean January 2007.
  out.year = cal.tm_year + 1900;
  out.month = cal.tm_mon + 1;
  out.day = cal.tm_mday;
  out.hour = cal.tm_hour;
  out.minute = cal.tm_min;
  out.second = cal.tm_sec;
  out.millisecond = millisecond;
  out.weekday = cal.tm_wday;
}

// The calling thread's generator.
struct RandomState {
  uint32_t state = 1;
  std::function<int()> source;
};

RandomState& ThreadRandom() {
  thread_local RandomState r;
  return r;
}

}  // namespace

bool FileTimeGet(std::string_view path, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  if (creation) *creation = 0;
  if (lastAccess) *lastAccess = 0;
  if (lastWrite) *lastWrite = 0;
  int fd = ::open(HostPathResolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct statx stx;
  int rc = ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx);
  ::close(fd);
  // Opening a folder read-only succeeds, so folders have to be turned away here by their mode.
  if (rc != 0 || S_ISDIR(stx.stx_mode)) return false;
  FileTime write = ToLocalFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  if (lastWrite) *lastWrite = write;
  if (lastAccess) *lastAccess = ToLocalFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  if (creation)
    *creation = (stx.stx_mask & STATX_BTIME) ? ToLocalFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec) : write;
  return true;
}

bool FileTimeToLocalDateTime(FileTime time, LocalDateTime& out) {
  int64_t seconds = static_cast<int64_t>(time / kTicksPerSecond) - kSecondsFrom1601To1970;
  time_t t = static_cast<time_t>(seconds);
  struct tm cal;
  // gmtime_r is used because the ticks already hold the local offset; localtime_r would add it a
  // second time.
  if (!::gmtime_r(&t, &cal)) return false;
  CalendarFieldsSet(cal, static_cast<int>((time % kTicksPerSecond) / 10'000), out);
  return true;
}

bool FileExists(std::string_view path) { return PathMatches(path, Want::kFile); }

bool DirectoryExists(std::string_view path) {
  std::string copy(path);
  // Equality means the path ends in a real separator and not in a trail byte of the same value.
  // Without the cut, the last component would be empty and a wildcard before the separator would
  // go unseen.
  if (!copy.empty() && LastComponentStart(copy) == copy.size()) {
    copy.pop_back();  // the last character is a separator of its own
    if (copy.empty()) copy = "/";
  }
  if (copy.empty()) return false;
  return PathMatches(copy, Want::kDirectory);
}

bool DirectoryTreeCreate(std::string_view path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  // Enough when only the last folder is missing; otherwise the path is built up from the top.
  if (HostDirectoryCreate(path)) return true;
  std::string text(path);
  // Skip the root: a leading separator, or a drive letter with its colon and
  // separator. Then create, in order, every prefix that ends at a separator.
  size_t start = 0;
  while (start < text.size() && IsSeparator(text[start])) ++start;
  if (start == 0 && text.size() >= 3 && text[1] == ':' && IsSeparator(text[2])) start = 3;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  for (const char* p = begin + start; p < end; p += SjisCharLength(p, end)) {
    if (SjisCharLength(p, end) != 1 || !IsSeparator(*p)) continue;
    std::string prefix(begin, static_cast<size_t>(p - begin) + 1);
    // The second existence test accepts a folder that appeared between the first test and the
    // failed creation. For "save\a\b" the loop handles "save\" and "save\a\", and the step after
    // it handles the full path.
    if (!DirectoryExists(prefix) && !HostDirectoryCreate(prefix) && !DirectoryExists(prefix)) return false;
  }
  // A path without a final separator names one more folder.
  if (!DirectoryExists(text)) HostDirectoryCreate(text);
  return DirectoryExists(text);
}

const char* StringCharFind(const char* text, char c) {
  if (!text) return nullptr;
  // The scan steps over every double-byte character, so a byte equal to c
  // where it stops is a character of its own.
  for (const char* p = text;; p += SjisCharLength(p)) {
    // Compared before the end test, so searching for NUL returns the terminator.
    if (*p == c) return p;
    if (*p == '\0') return nullptr;
  }
}

int StringWordGet(const char* text, int word, char* buffer, size_t bufferSize, int* wordCount) {
  if (!text) return -1;
  int count = 0;
  bool inWord = false;
  bool quoted = false;
  bool full = false;
  size_t written = 0;
  bool canWrite = buffer && bufferSize > 0;
  for (const char* p = text; *p;) {
    size_t n = SjisCharLength(p);
    if (n == 1 && *p == ' ' && !quoted) {
      inWord = false;
      ++p;
      continue;
    }
    // Runs before the quote test, so a quote can open a word and "" counts as an empty one. The
    // text a "b c" d has three words, and word 2 is copied as b c with the result 4.
    if (!inWord) {
      inWord = true;
      ++count;
    }
    if (n == 1 && *p == '"') {
      quoted = !quoted;
      ++p;
      continue;
    }
    if (count == word && canWrite && !full) {
      if (written + n <= bufferSize - 1) {
        std::memcpy(buffer + written, p, n);
        written += n;
      } else {
        // Once a character does not fit, copying stops for good; otherwise a shorter character
        // later in the word could slip in after the gap.
        full = true;
      }
    }
    p += n;
  }
  if (wordCount) *wordCount = count;
  // The count is stored by now, so a call without a buffer can be used just to count words. With a
  // buffer, a word that does not exist gives an empty string and 1.
  if (!canWrite) return 0;
  buffer[written] = '\0';
  return static_cast<int>(written + 1);
}

int StringFieldGet(const char* text, char* buffer, size_t bufferSize, char separator, int field) {
  if (buffer && bufferSize > 0) buffer[0] = '\0';
  if (!text) return 0;
  const char* p = text;
  for (int i = 0; i < field; ++i) {
    const char* s = StringCharFind(p, separator);
    // When separators run out, p rests on the terminator and the remaining rounds leave it there.
    p = s ? s + 1 : p + std::strlen(p);
  }
  // In "a,,b" field 1 is empty but gives 1, since p stands on a separator; in "a," field 1 starts
  // at the end and gives 0.
  if (*p == '\0') return 0;
  const char* end = StringCharFind(p, separator);
  if (!end) end = p + std::strlen(p);
  size_t length = static_cast<size_t>(end - p);
  if (buffer && bufferSize > 0) {
    size_t copied = 0;
    while (copied < length) {
      size_t n = SjisCharLength(p + copied, end);
      if (copied + n > bufferSize - 1) break;
      copied += n;
    }
    std::memcpy(buffer, p, copied);
    buffer[copied] = '\0';
  }
  // This is the uncut length: "abcdef" with a 4-byte buffer copies "abc" and returns 7, so a
  // caller can detect the cut.
  return static_cast<int>(length + 1);
}

bool LocalTimeGet(LocalDateTime& out) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  struct tm cal;
  if (!::localtime_r(&now.tv_sec, &cal)) return false;
  CalendarFieldsSet(cal, static_cast<int>(now.tv_nsec / 1'000'000), out);
  return true;
}

void RandomSeed(uint32_t seed) { ThreadRandom().state = seed; }

int Random15() {
  RandomState& r = ThreadRandom();
  // An override is masked to 15 bits as well, and the thread's own state does not advance
  // meanwhile.
  if (r.source) return r.source() & 0x7FFF;
  // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From seed 1 the state becomes
  // 2745024 and the first value is 41.
  r.state = r.state * 214013u + 2531011u;
  return static_cast<int>((r.state >> 16) & 0x7FFF);
}

void RandomSourceOverride(std::function<int()> source) { ThreadRandom().source = std::move(source); }

int32_t RandomRange(int32_t low, int32_t high) {
  if (high <= low) return high;
  // Computed in 64 bits because the full int32 range has 2^32 values, which 32 bits cannot hold.
  const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(high) - low + 1);
  // Two draws make 30 uniform bits, four make 60 for the widest ranges; the
  // top remainder of the span is drawn again, so every value of the range is
  // equally likely.
  const int draws = n <= (uint64_t(1) << 30) ? 2 : 4;
  const uint64_t span = uint64_t(1) << (15 * draws);
  // For 1 to 6, n is 6 and the span 2^30 leaves a remainder of 4, so the top four values are drawn
  // again. The number of draws per call therefore varies.
  const uint64_t limit = span - span % n;
  uint64_t r;
  do {
    r = 0;
    for (int i = 0; i < draws; ++i) r = (r << 15) | static_cast<uint64_t>(Random15());
  } while (r >= limit);
  return static_cast<int32_t>(low + static_cast<int64_t>(r % n));
}

}  // namespace kiru
