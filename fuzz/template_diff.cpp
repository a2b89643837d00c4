// The template engine against the reference (tests/template_diff/ref, kept
// running as a server): any text is rendered by both with the corpus data
// "hostile.json". A text both accept must give the same bytes, and one the
// reference refuses must not be accepted by ours; ours may refuse more (the
// deliberate differences of tests/template_diff/README.md). Runs only when
// `make fuzz` gives each target a minute or more (see fuzz/run).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "classic/template/template.h"
#include "tests/template_diff/case_data.h"

namespace {

// The reference program as a server on two pipes; restarted when it dies
// (a deep enough text overflows its stack).
class Reference {
 public:
  // The outcome of `text`: the output, or nothing when the reference refused it.
  std::optional<std::string> Render(std::string_view text) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (pid_ <= 0) Start();
      std::string request = std::to_string(text.size()) + "\n";
      request += text;
      if (WriteAll(request)) {
        std::string head;
        if (ReadLine(head)) {
          if (head == "error") return std::nullopt;
          std::string out(std::stoul(head.substr(3)), '\0');
          if (ReadAll(out)) return out;
        }
      }
      Stop();
    }
    return std::nullopt;  // it died on this text twice: count it as refused
  }

 private:
  void Start() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(to[1]);
      close(from[0]);
      execl(PUMPWISE_TEMPLATE_REF, PUMPWISE_TEMPLATE_REF, "-serve", PUMPWISE_TEMPLATE_DATA,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  void Stop() {
    close(in_);
    close(out_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool WriteAll(std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = write(in_, s.data(), s.size());
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool ReadAll(std::string& s) {
    for (size_t got = 0; got < s.size();) {
      const ssize_t n = read(out_, s.data() + got, s.size() - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadLine(std::string& line) {
    char c;
    while (read(out_, &c, 1) == 1) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Whether the text holds a control character, or a numeric character
// reference to one: before a URL we read them as browsers do, which drop
// them, and the reference does not (a deliberate difference).
bool HasControlReference(std::string_view s) {
  for (size_t i = s.find("&#"); i != std::string_view::npos; i = s.find("&#", i + 1)) {
    size_t j = i + 2;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    long v = 0;
    size_t digits = 0;
    while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                : std::isdigit(static_cast<unsigned char>(s[j])))) {
      v = std::min(v * (hex ? 16 : 10) + std::stol(std::string(1, s[j]), nullptr, 16), 0x110000L);
      ++j, ++digits;
    }
    if (digits > 0 && v < 0x20) return true;
  }
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') {
      return true;
    }
  }
  return false;
}

// Whether an attribute follows a '/' directly ("<a/href=..."): browsers read
// the attribute's own name, the reference reads "/href" (a deliberate
// difference).
bool HasSlashAttribute(std::string_view s) {
  for (size_t i = s.find('/'); i != std::string_view::npos; i = s.find('/', i + 1)) {
    size_t j = i + 1;
    while (j < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '-' || s[j] == ':'))
      ++j;
    if (j > i + 1 && j < s.size() &&
        (s[j] == '=' || std::isspace(static_cast<unsigned char>(s[j]))))
      return true;
  }
  return false;
}

// Whether an action stands in a script's type or before it in the tag: such a
// script counts as script to us (a deliberate difference).
bool HasActionInScriptTag(const std::string& lower) {
  for (size_t i = lower.find("<script"); i != std::string::npos; i = lower.find("<script", i + 1)) {
    const size_t end = lower.find('>', i);
    const size_t action = lower.find("{{", i);
    if (action != std::string::npos && (end == std::string::npos || action < end)) return true;
  }
  return false;
}

// Whether a type attribute is empty (type="", type = ''): a script to us.
bool HasEmptyType(const std::string& lower) {
  for (size_t i = lower.find("type"); i != std::string::npos; i = lower.find("type", i + 1)) {
    size_t j = i + 4;
    while (j < lower.size() && std::isspace(static_cast<unsigned char>(lower[j]))) ++j;
    if (j >= lower.size() || lower[j] != '=') continue;
    ++j;
    while (j < lower.size() && std::isspace(static_cast<unsigned char>(lower[j]))) ++j;
    if (j + 1 < lower.size() && (lower[j] == '"' || lower[j] == '\'') && lower[j + 1] == lower[j]) {
      return true;
    }
  }
  return false;
}

// Whether script reading may differ from the reference's, deliberately:
// HTML-like comments ("<!--", "-->"), a "/" after ")" or after a word that
// follows "." (a regexp after a condition, a division after a property), a
// second type attribute, and the js function on characters beyond ASCII.
bool HasScriptReading(const std::string& lower) {
  if (lower.find("<!--") != std::string::npos || lower.find("-->") != std::string::npos) {
    return true;
  }
  for (size_t i = lower.find('/'); i != std::string::npos; i = lower.find('/', i + 1)) {
    size_t j = i;
    while (j > 0 && std::isspace(static_cast<unsigned char>(lower[j - 1]))) --j;
    if (j > 0 && lower[j - 1] == ')') return true;
    while (j > 0 && std::isalnum(static_cast<unsigned char>(lower[j - 1]))) --j;
    if (j > 0 && j < i && lower[j - 1] == '.') return true;
  }
  const size_t type = lower.find("type");
  if (type != std::string::npos && lower.find("type", type + 1) != std::string::npos) return true;
  return lower.find("js") != std::string::npos &&
         std::any_of(lower.begin(), lower.end(), [](char c) { return c & 0x80; });
}

const tmpl::Value& Data() {
  static const tmpl::Value* data = [] {
    std::ifstream in(PUMPWISE_TEMPLATE_DATA);
    std::ostringstream text;
    text << in.rdbuf();
    return new tmpl::Value(CaseData(text.str()));
  }();
  return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Reference* reference = [] {
    signal(SIGPIPE, SIG_IGN);
    return new Reference();
  }();
  static const tmpl::FuncMap funcs = CaseFuncs();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> ours;
  if (auto t = tmpl::Template::Parse("page.html", text, funcs)) {
    std::string out;
    if (t->Execute(out, Data())) ours = std::move(out);
  }
  // Deliberate differences: printf names types its own way, srcset is one
  // URL, a script with an empty type is script, references to control
  // characters are decoded, script is read as browsers read it.
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.find("%T") != std::string_view::npos || lower.find("srcset") != std::string::npos ||
      HasEmptyType(lower) || HasControlReference(text) || HasSlashAttribute(text) ||
      HasActionInScriptTag(lower) || HasScriptReading(lower) ||
      (ours && ours->find("%!") != std::string::npos)) {
    return 0;
  }
  const std::optional<std::string> theirs = reference->Render(text);
  // A record printed whole shows the reference's pointers as addresses, or
  // with print and printf as "&{...}": our records are not pointers.
  if (theirs &&
      (theirs->find("0xc0") != std::string::npos || theirs->find("&amp;{") != std::string::npos ||
       theirs->find("&{") != std::string::npos)) {
    return 0;
  }
  if (ours && (!theirs || *ours != *theirs)) {
    std::fprintf(
        stderr, "template differs from the reference:\n%.*s\n--- ours:\n%s\n--- reference:\n%s\n",
        static_cast<int>(size), text.data(), ours->c_str(), theirs ? theirs->c_str() : "(refused)");
    std::abort();
  }
  return 0;
}
