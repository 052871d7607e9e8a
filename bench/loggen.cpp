// vesk-loggen: writes a synthetic Vesk mail filter log, the same bytes on
// every machine for a given seed and record count. It feeds the benchmark
// (bench/run-bench) and, with --edge, stress runs of the converter.
//
//   vesk-loggen [--records N] [--seed S] [--edge] [--long-text] [--mixed-text] [-o FILE]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and fully defined, so a seed gives the same
// sequence everywhere (the <random> distributions do not).
class Random {
 public:
  // The seed is taken as the state as it stands. A seed of 0 works too, because Next adds its
  // constant before it mixes.
  explicit Random(uint64_t seed) : state_(seed) {}

  // Moves the state on by an odd constant, wrapping modulo 2^64, and returns a scrambled copy of
  // it. Since the step is odd, the state passes through all 2^64 values before it repeats. The
  // log's bytes depend on the order of these calls, so a draw added or removed anywhere changes
  // what follows it for the same seed.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n); n > 0. The modulo bias is far below what matters here.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // Needs low <= high: with high == low - 1 the span would be 0 and Below would divide by zero.
  // Int(80, 99) calls Below(20), which gives 0 to 19, and adds 80.
  int Int(int low, int high) {  // in [low, high]
    return low + static_cast<int>(Below(static_cast<uint64_t>(high - low + 1)));
  }
  // True for p of the 100 possible draws, so 0 is never true and 100 always is. One number is
  // drawn whatever p is.
  bool Percent(int p) { return Below(100) < static_cast<uint64_t>(p); }
  // Each array slot is equally likely, so a pool weights an entry by repeating it. The result
  // refers into the array and does not outlive it.
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// Buffered output to a file descriptor, handed over in blocks of about 1 MiB.
// Throws std::runtime_error when a write fails.
class Output {
 public:
  // The reserve leaves 64 KiB above the flush limit, so that a line which crosses the limit
  // usually fits without moving the buffer. The descriptor is only borrowed: main opens and closes
  // it.
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kBlock + 64 * 1024); }

  // The text goes in whole before the size is checked, so a flush falls between two Put calls and
  // a block may be longer than kBlock. What stays below the limit waits for a later Put or for the
  // final Flush; there is no destructor that writes it.
  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    // write may take fewer bytes than offered, so the loop goes on from the first byte not yet
    // taken. An empty buffer makes no call at all.
    while (left > 0) {
      const ssize_t n = write(fd_, p, left);
      if (n < 0) {
        // Interrupted before any byte was taken, so p and left still hold and the same call is
        // repeated.
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("cannot write the log: ") + std::strerror(errno));
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  int fd_;
  std::string buffer_;
};

// The standard columns, in their standard order; the generator fills them by index.
enum Column {
  kVersion,
  kVerbose,
  kTime,
  kClass,
  kSeverity,
  kFilteringPoint,
  kLineNr,
  kServer,
  kSource,
  // The seven Action columns from here to kActionWhitelistRcpt must stay together and in this
  // order: the generator reaches them as kActionReject + i, and the same i selects the message
  // text in AppendMessage.
  kActionReject,
  kActionTagSubject,
  kActionTagHeader,
  kActionRedirect,
  kActionReplaceAtt,
  kActionRemoveRcpt,
  kActionWhitelistRcpt,
  kRelatedIP,
  kMessageID,
  kSender,
  kRecipients,
  kHeloDomain,
  kSubject,
  kMessage,
  // Must stay last, as it is the number of columns and sizes the name table, the restart order and
  // the record's fields.
  kColumnCount
};

// Matched to Column by position alone. A name too many does not compile, but one too few leaves an
// empty name at the end, so both lists have to change together.
constexpr std::array<std::string_view, kColumnCount> kColumnNames = {"Version",
                                                                     "Verbose",
                                                                     "Time",
                                                                     "Class",
                                                                     "Severity",
                                                                     "FilteringPoint",
                                                                     "LineNr",
                                                                     "Server",
                                                                     "Source",
                                                                     "Action_Reject",
                                                                     "Action_TagSubject",
                                                                     "Action_TagHeader",
                                                                     "Action_Redirect",
                                                                     "Action_ReplaceAtt",
                                                                     "Action_RemoveRcpt",
                                                                     "Action_WhitelistRcpt",
                                                                     "RelatedIP",
                                                                     "MessageID",
                                                                     "Sender",
                                                                     "Recipients",
                                                                     "HeloDomain",
                                                                     "Subject",
                                                                     "Message"};

// Columns of the log after the edge-mode restart: another order, an added
// column and, first, a decoy Server column that the later Server overrides.
constexpr int kExtraColumn = -1;  // "SpamScore", dropped by the reader
// Both markers are negative so that they cannot be mistaken for an index into the fields; the code
// that walks kRestartOrder tests for them before it uses an entry as an index.
constexpr int kDecoyServer = -2;  // the first of two "Server" names
// Holds each of the 23 columns once plus the two markers, 25 entries in all. An entry left out
// would become 0 at the end of the array, which is kVersion, and the Version column would silently
// appear twice.
constexpr std::array<int, kColumnCount + 2> kRestartOrder = {kTime,
                                                             kDecoyServer,
                                                             kClass,
                                                             kSeverity,
                                                             kVersion,
                                                             kVerbose,
                                                             kLineNr,
                                                             kFilteringPoint,
                                                             kSource,
                                                             kSender,
                                                             kRecipients,
                                                             kSubject,
                                                             kMessage,
                                                             kRelatedIP,
                                                             kMessageID,
                                                             kHeloDomain,
                                                             kActionReject,
                                                             kActionTagSubject,
                                                             kActionTagHeader,
                                                             kActionRedirect,
                                                             kActionReplaceAtt,
                                                             kActionRemoveRcpt,
                                                             kActionWhitelistRcpt,
                                                             kExtraColumn,
                                                             kServer};

// ---------------------------------------------------------------------------
// Word pools. Addresses use reserved example domains.

constexpr std::string_view kUsers[] = {
    "alice",     "bob",        "carol",       "dave",     "erin",    "frank",
    "grace",     "heidi",      "ivan",        "judy",     "mallory", "niaj",
    "olivia",    "peggy",      "rupert",      "sybil",    "trent",   "victor",
    "walter",    "newsletter", "billing",     "noreply",  "support", "j.mueller",
    "o.petrova", "k.tanaka",   "a.haddad",    "m.garcia", "info",    "postmaster",
    "sales",     "hr",         "it-helpdesk", "ceo",      "jobs",    "s.dimitriou"};
constexpr std::string_view kDomains[] = {
    "example.com",      "example.org",       "example.net",       "mail.example.com",
    "partner.example",  "shop.example.net",  "corp.example.org",  "lists.example.com",
    "news.example.net", "relay.example.com", "kunden.example.de", "filiale.example.at"};
constexpr std::string_view kHeloPrefixes[] = {"mx", "mail", "smtp", "relay", "out", "mx1", "mx2"};
constexpr std::string_view kServers[] = {"MAIL01", "MAIL02", "MAIL03", "EDGE01"};
// Repeats are weights: four of the six slots are SMTP, so about two thirds of the mail records get
// it.
constexpr std::string_view kSources[] = {"SMTP", "SMTP", "SMTP", "SMTP", "Exchange", "POP3"};
constexpr std::string_view kFilteringPoints[] = {"On arrival", "On arrival", "Before delivery",
                                                 "On delivery"};

// Subjects in several scripts; some hold quotes, some no blank (written bare).
constexpr std::string_view kSubjects[] = {
    "Weekly digest",
    "Quarterly report",
    "Invoice 2008-0117 due",
    "Meeting notes from Monday",
    "Your order has shipped",
    "Cheap watches",
    "Password reset request",
    "Lunch?",
    "Contract draft",
    "Project status update",
    "Re: your \"order\"",
    "\"Urgent\" – action required",
    "Réunion « Q2 » – ordre du jour",
    "Réunion \"Q2\"",
    "Angebot für Sie: 50 % Rabatt",
    "Lebenslauf – Müller",
    "Reunión del equipo mañana",
    "Oferta especial: ação limitada",
    "Przypomnienie: płatność zaległa",
    "Счёт-фактура № 1187",
    "Совещание в пятницу",
    "Отчёт за квартал",
    "Ελληνικά: προσφορά",
    "Συνάντηση την Τρίτη",
    "会議の議事録",
    "季度报告",
    "회의 일정 안내",
    "عرض خاص",
    "اجتماع الفريق غدا",
    "Quarterly report 😀",
    "🎉 Party on Friday 🎉",
    "Sale ends tonight 🔥🔥",
};
// Words of several scripts for --mixed-text, mixed within a text: ASCII,
// two-, three- and four-byte characters and quotes close together, so that
// few blocks of a text hold one kind alone.
constexpr std::string_view kMixedWords[] = {
    "report", "the",      "café",   "naïve",  "Счёт", "пятницу", "Ελληνικά", "προσφορά",
    "会議",   "季度报告", "회의",   "안내",   "عرض",  "الفريق",  "😀",        "🎉",
    "🔥🔥",     "𝄞",        "\"Q2\"", "\"ok\"", "«x»",  "a-b",     "(tag)",    "ação",
    "Müller", "№",        "1187",   "–",      "€",    "\"",      "𠀀",       "Z"};
// Six of the ten slots are empty, so about 60 % of the subjects drawn with a prefix from here have
// none.
constexpr std::string_view kSubjectPrefixes[] = {"", "",     "",     "",      "",
                                                 "", "Re: ", "Re: ", "Fwd: ", "AW: "};

// ---------------------------------------------------------------------------

struct Options {
  uint64_t records = 1000;
  uint64_t seed = 1;
  bool edge = false;
  bool long_text = false;
  bool mixed_text = false;
  std::string output;  // empty: stdout
};

// Appends the decimal form of `value`.
void AppendNumber(std::string& out, int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no check. It writes no terminator; the length comes from
  // result.ptr.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Appends `value` with at least `width` digits.
void AppendPadded(std::string& out, int value, int width) {
  // The value must not be negative, since the remainders would then not give digits. Digits are
  // collected lowest first and written out backwards: 7 with width 2 gives one digit, one filling
  // 0 and so "07". The do loop gives 0 its one digit, and a value wider than the width is written
  // in full.
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

// Appends `text` as a quoted field: quotes around it, each inner quote doubled.
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Only the quote is special here; backslashes, tabs and CR pass through unchanged. The text a"b
  // becomes "a""b" with its outer quotes.
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Appends `text` as a field in the form a logger would choose: bare when it can
// be, quoted when it holds a blank or a quote, is empty, or reads as "-".
void AppendText(std::string& out, std::string_view text) {
  // A bare "-" stands for no value and a blank ends a bare field, so these texts need quotes to
  // keep their meaning. "Lunch?" goes out bare, "Weekly digest" quoted.
  if (text.empty() || text == "-" || text.find_first_of(" \t\"") != std::string_view::npos) {
    AppendQuoted(out, text);
  } else {
    out.append(text);
  }
}

// Replaces `field` by `text` (append, not assign: GCC 12 warns falsely on the
// assign of short literals).
void Set(std::string& field, std::string_view text) {
  // The text must not point into the field itself, as its characters are given up here before they
  // are copied.
  field.clear();
  field.append(text);
}

// Every fourth year, but of the century years only those divisible by 400: 2000 is one, 1900 is
// not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month counts from 1 to 12 and is not checked, so the caller must keep it in that range.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Builds the log record by record. The Make and Apply methods fill fields_ with text already in
// its written form, quotes included, and WriteRecord joins the fields into line_ and passes it to
// the Output. Header, restart and edge directives go the same way between the records. All choices
// come from one Random, so the order of the calls is part of the result.
class LogGenerator {
 public:
  LogGenerator(const Options& options, Output& out)
      : options_(options), out_(out), random_(options.seed) {
    // Steps of this mean fill about one day, 00:00 to near midnight.
    const uint64_t per_day = 84'000'000ull / (options.records + 1);
    // With 1000 records the mean step is 84,000,000 / 1001 = 83,916 ms, which puts the last record
    // near 23:18. From 84 million records on the quotient is 0, and a step of 1 ms keeps the clock
    // moving.
    step_ms_ = per_day == 0 ? 1 : static_cast<int64_t>(per_day);
    // Clearing a string keeps its capacity in the usual libraries, so after this the fields and
    // the line seldom allocate again, long texts aside.
    for (auto& field : fields_) field.reserve(256);
    line_.reserve(4096);
  }

  // The steps build on each other: the time moves before MakeRecord writes it, the text options
  // replace what MakeRecord made, and ApplyEdge comes after them so that its rare forms are not
  // overwritten. With both text options set, the mixed texts replace the long ones, whose draws
  // still count.
  void Run() {
    // The UTF-8 byte order mark, which has to be the very first bytes of the log.
    if (options_.edge) out_.Put("\xEF\xBB\xBF");
    WriteHeader("#Date: 2008-04-01 00:00:00");
    for (uint64_t i = 0; i < options_.records; ++i) {
      // The restart comes before the record in the middle, so there are records under both
      // headers. With two records it falls before the second; a single record gets no restart.
      if (options_.edge && options_.records >= 2 && i == options_.records / 2) Restart();
      AdvanceTime();
      MakeRecord();
      if (options_.long_text) MakeTextsLong();
      if (options_.mixed_text) MakeTextsMixed();
      // Records 2, 7, 12 and so on (counted from 0) take the edge forms in turn. The sixteenth
      // form comes at record 77, so a log needs 78 records to hold each form once.
      if (options_.edge && i % 5 == 2) ApplyEdge(edge_count_++);
      // True for the final record of an edge log alone; a plain log ends its last line as usual.
      WriteRecord(options_.edge && i + 1 == options_.records);
      if (options_.edge && i % 97 == 50) WriteEdgeDirectives();
    }
    // Output holds back what is below one block, so without this the end of the log would be lost,
    // and for a small log all of it.
    out_.Flush();
  }

 private:
  // The header block a logger writes when it opens a file.
  void WriteHeader(std::string_view date_line) {
    line_.assign("#Software: Vesk 5.2\n#Version: 1.0\n");
    line_.append(date_line);
    line_.append("\n#Fields:");
    for (auto name : kColumnNames) {
      line_.push_back(' ');
      line_.append(name);
    }
    line_.push_back('\n');
    out_.Put(line_);
  }

  // A service restart appended to the same file: a new header whose #Fields
  // has another order, an added column and a repeated name; CR LF from here.
  void Restart() {
    // Set for the rest of the run: from here WriteRecord uses kRestartOrder and CR LF. It must go
    // together with the header below, or the records would not match the columns the header names.
    restarted_ = true;
    line_.assign("\n#Software: Vesk 5.2.1\r\n#Version: 1.0\r\n#Date: ");
    // The date of the last record before the restart, as AdvanceTime runs only afterwards. The
    // time of day after it is fixed text and does not follow the records' clock.
    AppendDate(line_);
    line_.append(" 12:00:00\r\n#Remark: restarted after an update; new column order\r\n");
    line_.append("#Fields:\t");
    for (std::size_t i = 0; i < kRestartOrder.size(); ++i) {
      // The names are parted by blanks, but by a tab before every fourth one, and the line ends in
      // two blanks, so a reader has to take both as separators and ignore those at the end.
      if (i > 0) line_.append(i % 4 == 0 ? "\t" : " ");
      const int column = kRestartOrder[i];
      if (column == kExtraColumn) {
        line_.append("SpamScore");
      } else if (column == kDecoyServer) {
        line_.append("Server");
      } else {
        line_.append(kColumnNames[static_cast<std::size_t>(column)]);
      }
    }
    line_.append("  \r\n");
    out_.Put(line_);
  }

  void WriteEdgeDirectives() {
    static constexpr std::string_view kDirectives[] = {
        "#Remark: a remark between records\n",
        "#\n",
        "   \n",
        "\n",
        "\t \t\r\n",
        "#Software: Vesk 5.2 (\"service pack\" 2) – ünïcödé & <markup>\n",
        "#Date: 2008-04-01 12:00:00\r\n",
    };
    // Picked by a counter and not by a random draw, so each of the forms comes round in turn and
    // the random sequence is not moved on.
    out_.Put(kDirectives[directive_count_++ % std::size(kDirectives)]);
  }

  void AdvanceTime() {
    // A step is uniform from 0 to twice the mean, both ends included, which gives the wanted mean.
    // A step of 0 is possible, so two records may share a time, but the clock does not run
    // backwards.
    time_ms_ += static_cast<int64_t>(random_.Below(static_cast<uint64_t>(2 * step_ms_ + 1)));
    while (time_ms_ >= 86'400'000) {
      time_ms_ -= 86'400'000;
      // Carries past midnight into day, month and year. After 30 April the day becomes 31, more
      // than DaysInMonth gives for April, so it turns to 1 and the month to 5. The month's length
      // must be asked for before the month changes.
      if (++day_ > DaysInMonth(year_, month_)) {
        day_ = 1;
        if (++month_ > 12) {
          month_ = 1;
          ++year_;
        }
      }
    }
  }

  void AppendDate(std::string& out) const {
    AppendPadded(out, year_, 4);
    out.push_back('-');
    AppendPadded(out, month_, 2);
    out.push_back('-');
    AppendPadded(out, day_, 2);
  }

  // The current time, with 0 to 3 digits of the second; the digits not shown
  // are cut, so within one second a shorter form may read a little earlier.
  void AppendTime(std::string& out, char separator) {
    const uint64_t r = random_.Below(100);
    // Of 100 draws, 70 show no fraction, 15 three digits, 8 two and 7 one.
    const int digits = r < 70 ? 0 : r < 85 ? 3 : r < 93 ? 2 : 1;
    static constexpr int64_t kUnit[] = {1000, 100, 10, 1};
    const int64_t seconds = time_ms_ / 1000;
    AppendDate(out);
    out.push_back(separator);
    // AdvanceTime keeps time_ms_ below 86,400,000, so the hour is at most 23 and fits its two
    // digits.
    AppendPadded(out, static_cast<int>(seconds / 3600), 2);
    out.push_back(':');
    AppendPadded(out, static_cast<int>(seconds / 60 % 60), 2);
    out.push_back(':');
    AppendPadded(out, static_cast<int>(seconds % 60), 2);
    if (digits > 0) {
      out.push_back('.');
      // For 45 ms into the second, three digits give 045, two give 45 / 10 = 4 padded to 04, and
      // one gives 0. Without the padding, .04 would turn into .4.
      AppendPadded(out, static_cast<int>(time_ms_ % 1000 / kUnit[digits]), digits);
    }
  }

  void AppendAddress(std::string& out) {
    out.append(random_.Pick(kUsers));
    out.push_back('@');
    out.append(random_.Pick(kDomains));
  }

  void AppendIp(std::string& out) {
    static constexpr std::string_view kNets[] = {"192.0.2.", "198.51.100.", "203.0.113.",
                                                 "10.12.",   "172.16.",     "81.169."};
    const std::string_view net = random_.Pick(kNets);
    out.append(net);
    // The length of the prefix tells the two kinds apart: those with two octets have 6 or 7
    // characters, those with three have at least 8, such as "192.0.2.". A new prefix has to fit
    // this rule or the address gets the wrong number of octets.
    if (net.size() < 8) {  // a /16: one more octet
      AppendNumber(out, random_.Int(0, 255));
      out.push_back('.');
    }
    AppendNumber(out, random_.Int(1, 254));
  }

  void AppendMessageId(std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('<');
    // One draw is enough for the whole name: at most 14 hex digits use 56 of its 64 bits, four at
    // a time from the low end.
    const int length = random_.Int(6, 14);
    uint64_t bits = random_.Next();
    for (int i = 0; i < length; ++i, bits >>= 4) out.push_back(kHex[bits & 15]);
    if (random_.Percent(35)) {
      out.push_back('.');
      AppendDate(out);
    }
    out.push_back('@');
    out.append(random_.Pick(kDomains));
    out.push_back('>');
  }

  // 1 to 5 addresses separated by ';', sometimes with an empty piece.
  void AppendRecipients(std::string& out) {
    const uint64_t r = random_.Below(100);
    // Weights of 55, 23, 12, 6 and 4 % for one to five addresses.
    const int count = r < 55 ? 1 : r < 78 ? 2 : r < 90 ? 3 : r < 96 ? 4 : 5;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out.push_back(';');
      // A second separator leaves an empty piece between two addresses, as in a;;b, and the one
      // after the loop leaves an empty piece at the end. A reader has to cope with both.
      if (i > 0 && random_.Percent(3)) out.push_back(';');
      AppendAddress(out);
    }
    if (random_.Percent(4)) out.push_back(';');
  }

  // The action is the offset of an Action column from kActionReject, 0 to 6, and 7 means that the
  // mail passed. The text is built plain in text_ and quoted at the end, so quotes inside it come
  // out doubled. It overwrites text_, so the caller must be done with its own text there.
  void AppendMessage(std::string& out, int action) {
    text_.clear();
    switch (action) {
      case 0:
        if (random_.Percent(50)) {
          text_.append("Sender blacklisted (DNSBL: \"bl.example.net\").");
        } else {
          text_.append("Rejected: SPF check failed for domain ");
          text_.append(random_.Pick(kDomains));
          text_.push_back('.');
        }
        break;
      case 1:
        text_.append("Subject tagged: Bayesian score 0.");
        AppendNumber(text_, random_.Int(80, 99));
        text_.push_back('.');
        break;
      case 2:
        text_.append("Header X-Vesk-Spam added (score ");
        AppendNumber(text_, random_.Int(3, 9));
        text_.push_back('.');
        AppendNumber(text_, random_.Int(0, 9));
        text_.append(").");
        break;
      case 3:
        text_.append("Redirected to quarantine@example.org.");
        break;
      case 4:
        text_.append("Attachment \"invoice");
        AppendNumber(text_, random_.Int(1, 999));
        text_.append(".exe\" replaced with \"removed.txt\".");
        break;
      case 5:
        text_.append("Recipient ");
        AppendAddress(text_);
        text_.append(" removed (unknown user).");
        break;
      case 6:
        text_.append("Recipient ");
        AppendAddress(text_);
        text_.append(" whitelisted.");
        break;
      default:
        text_.append("Message passed all filters (score 0.");
        AppendNumber(text_, random_.Int(10, 99));
        text_.append(").");
        break;
    }
    AppendQuoted(out, text_);
  }

  void MakeRecord() {
    // The code below appends to the fields, so whatever the previous record left would end up in
    // front of the new values.
    for (auto& field : fields_) field.clear();
    ++line_number_;
    // Decides the sort of record: 0 to 88 is Filter, 89 and 90 Antivirus, and 91 to 99, 9 % of the
    // records, a service record.
    const uint64_t kind = random_.Below(100);
    fields_[kVersion].append(random_.Percent(90) ? "1.0" : "1.1");
    AppendTime(fields_[kTime], 'T');
    AppendNumber(fields_[kLineNr], line_number_);
    fields_[kServer].append(kServers[server_]);
    // The change comes after this record's server was written, so it takes effect from the next
    // one. A server thus keeps its name for a run of records, about a hundred on average, and may
    // be drawn again.
    if (random_.Percent(1)) server_ = random_.Below(std::size(kServers));
    if (kind >= 91) {
      // The version, time, line number and server are set by now; MakeServiceRecord fills the
      // other columns. Each column needs some text, because an empty field would leave only
      // separators and shift the columns after it.
      MakeServiceRecord(kind);
      return;
    }
    fields_[kVerbose].push_back(random_.Percent(3) ? '1' : '0');
    fields_[kClass].append(kind < 89 ? "Filter" : "Antivirus");
    const uint64_t severity = random_.Below(100);
    fields_[kSeverity].append(severity < 85 ? "Information" : severity < 97 ? "Warning" : "Error");
    AppendQuoted(fields_[kFilteringPoint], random_.Pick(kFilteringPoints));
    fields_[kSource].append(random_.Pick(kSources));
    // Most messages pass; some trigger one action, a few several.
    int action = 7;
    const uint64_t a = random_.Below(100);
    // About 30 % of the mail records get a main action; the others keep 7, which matches none of
    // the columns in the loop.
    if (a < 30) action = static_cast<int>(random_.Below(7));
    for (int i = 0; i < 7; ++i) {
      // With a main action, each other action is set in 4 % of the cases as well. With none, the
      // test stops before it draws, so all seven stay 0.
      const bool on = i == action || (action < 7 && random_.Percent(4));
      fields_[kActionReject + i].push_back(on ? '1' : '0');
    }
    AppendIp(fields_[kRelatedIP]);
    AppendMessageId(fields_[kMessageID]);
    AppendAddress(fields_[kSender]);
    AppendRecipients(fields_[kRecipients]);
    fields_[kHeloDomain].append(random_.Pick(kHeloPrefixes));
    fields_[kHeloDomain].push_back('.');
    fields_[kHeloDomain].append(random_.Pick(kDomains));
    if (random_.Percent(3)) {
      // The quoted empty text, a subject that is present but empty, unlike the bare "-" of a
      // service record.
      fields_[kSubject].append("\"\"");
    } else {
      // Action 1 is Action_TagSubject, so the subject carries the tag that the column and the
      // message report. No prefix is drawn in that case.
      text_.assign(action == 1 ? "[SPAM] " : random_.Pick(kSubjectPrefixes));
      text_.append(random_.Pick(kSubjects));
      if (random_.Percent(20)) {
        text_.append(" #");
        AppendNumber(text_, random_.Int(100, 99999));
      }
      AppendText(fields_[kSubject], text_);
    }
    AppendMessage(fields_[kMessage], action);
  }

  void MakeServiceRecord(uint64_t kind) {
    static constexpr std::string_view kServiceMessages[] = {
        "Vesk service started.",
        "Loaded 1,204 rules from \"C:\\Program Files\\Vesk\\rules.cfg\".",
        "Configuration reloaded.",
        "Rule file changed; reloading.",
        "DNS lookup for \"unknown\" timed out after 30 s.",
        "Antivirus definitions updated to version 2008.04.01.3.",
        "Queue \"inbound\" holds 1,532 messages; processing is slower than usual.",
    };
    fields_[kVerbose].push_back('1');
    fields_[kClass].append("Service");
    // The kind is 91 to 99 here, so six of the nine values give Information, two Warning and one
    // Error.
    fields_[kSeverity].append(kind < 97 ? "Information" : kind < 99 ? "Warning" : "Error");
    for (int c : {kFilteringPoint, kSource, kRelatedIP, kMessageID, kSender, kRecipients,
                  kHeloDomain, kSubject}) {
      fields_[c].push_back('-');
    }
    for (int i = 0; i < 7; ++i) fields_[kActionReject + i].push_back('0');
    AppendQuoted(fields_[kMessage], random_.Pick(kServiceMessages));
  }

  // --long-text: the subject, unless the record has none, and the message
  // become 2 to 6 KiB of subjects in several scripts one after another.
  void MakeTextsLong() {
    for (const int column : {kSubject, kMessage}) {
      // Only the bare dash of a service record's subject is left alone. A quoted empty subject is
      // replaced like the others.
      if (fields_[column] == "-") continue;
      const auto bytes = static_cast<std::size_t>(random_.Int(2048, 6144));
      text_.clear();
      // The limit counts the text before quoting and the last phrase is added whole, so the field
      // comes out somewhat longer than the number drawn.
      while (text_.size() < bytes) {
        if (!text_.empty()) text_.push_back(' ');
        text_.append(random_.Pick(kSubjects));
      }
      fields_[column].clear();
      AppendQuoted(fields_[column], text_);
    }
  }

  // --mixed-text: the same, of words of several scripts mixed word by word,
  // with four-byte characters and quotes ("" pairs in the field) among them.
  void MakeTextsMixed() {
    for (const int column : {kSubject, kMessage}) {
      if (fields_[column] == "-") continue;
      const auto bytes = static_cast<std::size_t>(random_.Int(2048, 6144));
      text_.clear();
      while (text_.size() < bytes) {
        // In 15 % of the cases the next word follows without a blank, so that different scripts
        // and quotes also meet directly.
        if (!text_.empty() && !random_.Percent(15)) text_.push_back(' ');
        text_.append(random_.Pick(kMixedWords));
      }
      fields_[column].clear();
      AppendQuoted(fields_[column], text_);
    }
  }

  // A subject of about `bytes` bytes, cut at a whole phrase.
  void AppendLongText(std::string& out, std::size_t bytes) {
    static constexpr std::string_view kPhrase =
        "Lorem ipsum « café » Счёт Ελληνικά 会議 عرض 😀 & <b>\"x\"</b> \t";
    // Stops before the phrase that would pass the limit, so the text is at most `bytes` long
    // before its quotes are doubled. A limit shorter than one phrase gives a quoted empty text.
    text_.clear();
    while (text_.size() + kPhrase.size() <= bytes) text_.append(kPhrase);
    AppendQuoted(out, text_);
  }

  // Rewrites some fields of the current record into one of the rarer forms
  // the format allows; `n` cycles through the forms so a short log has each.
  void ApplyEdge(uint64_t n) {
    static constexpr std::string_view kBooleans[] = {"true",  "FALSE", "True", "fALSe",
                                                     "\"1\"", "\"0\"", "-",    "\"\""};
    static constexpr std::string_view kLineNrs[] = {"2147483647", "-2147483648", "0", "-1",
                                                    "007",        "\"42\"",      "-", "\"\""};
    static constexpr std::string_view kTimes[] = {"0001-01-01T00:00:00",
                                                  "9999-12-31T23:59:59.999",
                                                  "1899-12-30T00:00:00",
                                                  "1899-12-29T18:00:00.5",
                                                  "2000-02-29T12:00:00.05",
                                                  "1900-02-28T23:59:59",
                                                  "1900-03-01T00:00:00",
                                                  "\"2008-04-01 06:00:00.1\"",
                                                  "\"2008-04-01T07:00:00\"",
                                                  "2008-04-01T00:00:00.000",
                                                  "-",
                                                  "\"\""};
    static constexpr std::string_view kRecipientForms[] = {
        ";",
        ";;;",
        "a@example.com;;b@example.org;",
        ";c@example.net",
        "\"d@example.com; e@example.org ;f@example.net\"",
        "-",
        "\"\"",
        "x1@example.com;x2@example.com;x3@example.com;x4@example.com;x5@example.com;;"};
    // The remainder picks the form and n / 16 the variant within it, so a form moves on to its
    // next variant each time it comes round. For n = 21 that is form 5 with variant 1, the second
    // entry of kTimes.
    switch (n % 16) {
      case 0:  // every field no value
        for (auto& field : fields_) Set(field, "-");
        break;
      case 1:  // every field the empty quoted text
        for (auto& field : fields_) Set(field, "\"\"");
        break;
      case 2:  // every field quoted, typed ones included
        for (auto& field : fields_) {
          // Fields that are quoted already must not be quoted twice, and quoting a bare dash would
          // turn no value into the text "-".
          if (field.empty() || field[0] == '"' || field == "-") continue;
          // A copy is needed because AppendQuoted reads its text while it writes to the field.
          text_.assign(field);
          field.clear();
          AppendQuoted(field, text_);
        }
        // Replaces the time that the loop has just quoted by one with a blank between date and
        // time, which is only possible inside quotes. AppendTime draws the number of second digits
        // anew, so these may differ from before.
        fields_[kTime].clear();
        fields_[kTime].push_back('"');
        AppendTime(fields_[kTime], ' ');
        fields_[kTime].push_back('"');
        break;
      case 3:  // Boolean spellings
        for (int i = 0; i < 8; ++i) {
          // Steps 0 to 6 reach the Action columns and step 7 Verbose. Adding n / 16 shifts the
          // spellings by one column each round: Verbose gets the last spelling for n = 3 and the
          // first for n = 19.
          const int column = i == 7 ? kVerbose : kActionReject + i;
          Set(fields_[column], kBooleans[(n / 16 + static_cast<uint64_t>(i)) % 8]);
        }
        break;
      case 4:
        Set(fields_[kLineNr], kLineNrs[n / 16 % std::size(kLineNrs)]);
        break;
      case 5:
        Set(fields_[kTime], kTimes[n / 16 % std::size(kTimes)]);
        break;
      case 6: {  // very long subjects and messages; the largest one only once
        static constexpr std::size_t kSizes[] = {1000, 8000, 60000, 200000};
        // The first use, n = 6, takes a million bytes; later ones go by n / 16, so 22 gives 8000,
        // 38 gives 60000, 54 gives 200000 and 70 gives 1000.
        const std::size_t size = n == 6 ? 1'000'000 : kSizes[n / 16 % std::size(kSizes)];
        fields_[kSubject].clear();
        AppendLongText(fields_[kSubject], size);
        fields_[kMessage].clear();
        // A quarter of the subject's size, held to 20000: 8000 gives 2000, while 200000 would give
        // 50000 and is cut.
        AppendLongText(fields_[kMessage], std::min<std::size_t>(size / 4, 20000));
        break;
      }
      case 7:  // markup characters, quoted and bare
        Set(fields_[kSubject], "\"<b>&amp; \"\"x\"\" 'y' </b> ]]> &lt; <!-- c --> <?pi?>\"");
        Set(fields_[kMessage], "\"a < b && c > d; 'single' \"\"double\"\" ]]>\"");
        Set(fields_[kServer], "A&B<C>'D'");
        Set(fields_[kSender], "o'brien&co@<x>.example");
        Set(fields_[kClass], "<Filter>");
        break;
      case 8:  // tabs inside quoted fields, tabs and runs of blanks between fields
        Set(fields_[kSubject], "\"col1\tcol2\t\tcol3\"");
        Set(fields_[kMessage], "\"\ttab first, blank last \"");
        Set(fields_[kFilteringPoint], "\"On\tarrival\"");
        // Only a flag, since the blanks around and between the fields are not part of any field;
        // WriteRecord adds them and clears it.
        indent_ = true;
        break;
      case 9:  // control characters, non-characters, lone CR
        // A hex escape goes on as long as hex digits follow, so each one here is ended by a blank
        // or another escape. A letter such as "c" put right after one would become part of the
        // character.
        Set(fields_[kSubject],
            "\"ctl \x01 \x1F del \x7F nel \xC2\x85 fffe \xEF\xBF\xBE ffff \xEF\xBF\xBF "
            "fdd0 \xEF\xB7\x90 zwsp \xE2\x80\x8B cr\rcr\"");
        Set(fields_[kMessage], "\"bell \x07 esc \x1B cr\r fffe \xEF\xBF\xBE\rend\"");
        Set(fields_[kServer], "MAIL\r01");
        Set(fields_[kHeloDomain], "helo\x01.example.com");
        break;
      case 10:  // quote forms and backslashes
        // The first is a dash as text, as opposed to the bare dash for no value; the second is a
        // text of one quote character. They take turns, n = 10 giving the first and 26 the second.
        Set(fields_[kSubject], n / 16 % 2 == 0 ? "\"-\"" : "\"\"\"\"");
        // The backslash right before the closing quote escapes nothing in this format, where a
        // quote is written only by doubling it, so the field ends there.
        Set(fields_[kMessage], "\"C:\\dir\\\"");
        Set(fields_[kHeloDomain], "\"\"\"\"\"\"");
        Set(fields_[kSource], "\\\\server\\share");
        break;
      case 11:
        Set(fields_[kRecipients], kRecipientForms[n / 16 % std::size(kRecipientForms)]);
        break;
      case 12:  // non-ASCII in bare fields, supplementary characters
        Set(fields_[kServer], "СЕРВЕР-01");
        Set(fields_[kSender], "josé@exämple.example");
        Set(fields_[kHeloDomain], "mx.例え.example");
        Set(fields_[kSubject], "😀𠀋🎉");
        Set(fields_[kMessage], "\"𝄞 music, 𠀋 ext-B, ﷽ ligature\"");
        break;
      case 13:  // texts of blanks only
        Set(fields_[kSubject], "\" \"");
        Set(fields_[kMessage], "\"\t \t\"");
        Set(fields_[kSender], "\"  \"");
        break;
      case 14:  // a bare dash stands for no value in text columns too
        for (int c : {kSubject, kMessage, kSender, kRecipients, kMessageID, kServer}) {
          Set(fields_[c], "-");
        }
        break;
      default:  // ordinary record, CR LF line end
        // Asks WriteRecord for CR LF on this one line. After the restart every record line with an
        // end has it anyway, and the flag changes nothing.
        crlf_once_ = true;
        break;
    }
  }

  // Writes the current record in the column order in force.
  void WriteRecord(bool last) {
    line_.clear();
    if (indent_) line_.append(" \t ");
    // Wider separators need no other change, because the fields themselves hold no blank or tab
    // outside quotes.
    const char* separator = indent_ ? " \t  " : " ";
    if (!restarted_) {
      for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (c > 0) line_.append(separator);
        line_.append(fields_[c]);
      }
    } else {
      for (std::size_t i = 0; i < kRestartOrder.size(); ++i) {
        if (i > 0) line_.append(separator);
        const int column = kRestartOrder[i];
        if (column == kExtraColumn) {
          // A score such as 7.3, made while the line is written since it has no place in fields_.
          // Its two draws happen only after the restart.
          AppendNumber(line_, random_.Int(0, 10));
          line_.append(".");
          AppendNumber(line_, random_.Int(0, 9));
        } else if (column == kDecoyServer) {
          // A value that no record's server has, so a reader that takes the first Server column
          // instead of the last shows it in its output.
          line_.append("DECOY");
        } else {
          line_.append(fields_[static_cast<std::size_t>(column)]);
        }
      }
    }
    if (indent_) line_.append("\t ");
    // The last line of an edge log has no line end.
    if (!last) line_.append(restarted_ || crlf_once_ ? "\r\n" : "\n");
    // Both flags hold for a single record and are cleared here even if the line end was left out,
    // so that they do not carry over to the next one.
    indent_ = false;
    crlf_once_ = false;
    out_.Put(line_);
  }

  // Both references must outlive the generator; main keeps the two objects until Run has returned.
  const Options& options_;
  Output& out_;
  Random random_;
  std::array<std::string, kColumnCount> fields_;  // the current record's fields, as written
  std::string line_;                              // the line being built
  // Shared scratch space for one text at a time: whoever uses it clears or assigns it first and
  // copies the result into a field before another method needs it.
  std::string text_;                              // a text before it is quoted
  int year_ = 2008, month_ = 4, day_ = 1;
  int64_t time_ms_ = 0;  // time of day of the current record
  int64_t step_ms_ = 1;  // mean step between records
  // Counts the records from 1 and runs on through the restart. An edge form may replace the
  // written number but does not touch the counter.
  int64_t line_number_ = 0;
  std::size_t server_ = 0;
  uint64_t edge_count_ = 0;
  uint64_t directive_count_ = 0;
  bool restarted_ = false;
  bool indent_ = false;
  bool crlf_once_ = false;
};

[[noreturn]] void Usage(int status) {
  std::fputs(
      "Usage: vesk-loggen [--records N] [--seed S] [--edge] [--long-text] [--mixed-text]\n"
      "                   [-o FILE]\n"
      "Writes a synthetic Vesk log (default 1000 records, seed 1) to FILE or stdout.\n"
      "  --edge  add the rare forms: every field form, long and odd texts, a restart\n"
      "          with another column order, CR LF line ends, no final line end.\n"
      "  --long-text  subjects and messages of 2 to 6 KiB of text in several scripts.\n"
      "  --mixed-text  the same, the scripts mixed word by word, with four-byte\n"
      "          characters and quotes among them.\n",
      status == 0 ? stdout : stderr);
  std::exit(status);
}

uint64_t ParseCount(const char* option, const char* text) {
  uint64_t value = 0;
  const std::string_view view(text);
  const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
  // from_chars takes digits only, with no leading blank or sign, and reports an empty text or a
  // number above 64 bits as an error. The check of the end catches what it would leave unread: for
  // "12x" it stops at the x.
  if (result.ec != std::errc() || result.ptr != view.data() + view.size()) {
    std::fprintf(stderr, "vesk-loggen: %s needs a whole number, not \"%s\"\n", option, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but stands last matches none of the branches that ask for this,
    // so it reaches the final else and is reported as incomplete.
    const bool has_value = i + 1 < argc;
    if (arg == "--records" && has_value) {
      // The increment takes the value out of the loop, so it is not read as an option even if it
      // starts with a dash.
      options.records = ParseCount("--records", argv[++i]);
    } else if (arg == "--seed" && has_value) {
      options.seed = ParseCount("--seed", argv[++i]);
    } else if (arg == "--edge") {
      options.edge = true;
    } else if (arg == "--long-text") {
      options.long_text = true;
    } else if (arg == "--mixed-text") {
      options.mixed_text = true;
    } else if ((arg == "-o" || arg == "--output") && has_value) {
      options.output = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage(0);
    } else {
      std::fprintf(stderr, "vesk-loggen: unknown or incomplete option \"%s\"\n", argv[i]);
      Usage(2);
    }
  }
  int fd = STDOUT_FILENO;
  if (!options.output.empty()) {
    fd = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "vesk-loggen: cannot create %s: %s\n", options.output.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  try {
    Output out(fd);
    // A failed write throws out of Run and ends in the handler below with status 1. What was
    // written up to then stays in the file.
    LogGenerator(options, out).Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vesk-loggen: %s\n", error.what());
    return 1;
  }
  // Some file systems report a failed write only on close, so its result counts as well. Standard
  // output was not opened here and is left open.
  if (fd != STDOUT_FILENO && close(fd) != 0) {
    std::fprintf(stderr, "vesk-loggen: cannot close %s: %s\n", options.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
