// The differential test of the template engine: renders every case of the
// corpus with our engine and with the reference program (ref/main.go, run
// once over the whole corpus) and compares the outputs byte for byte. When
// either fails, both must fail (the messages differ). A case marked
// "differs: why" must differ: the list of deliberate differences stays true.
//
// Usage: template_diff REF_PROGRAM CORPUS_DIR REPO_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "classic/template/template.h"
#include "tests/template_diff/case_data.h"

namespace {

using tmpl::Value;

// An empty data, file or differs means that the case has no such header line.
struct Case {
  std::string name, data, file, differs, body;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same split as the reference program's (see README.md).
std::vector<Case> ReadCases(const std::filesystem::path& path) {
  std::string raw = ReadFile(path);
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  std::vector<Case> cases;
  std::vector<std::string> body;
  bool header = false;
  // A body's end shows only at the next "=== " line or at the end of the file, so this runs at
  // both. Lines are joined without a final newline: "a" and "b" give "a\nb".
  auto flush = [&] {
    if (cases.empty()) return;
    std::string joined;
    for (size_t i = 0; i < body.size(); ++i) joined += (i ? "\n" : "") + body[i];
    cases.back().body = std::move(joined);
  };
  std::istringstream lines(raw);
  std::string line;
  while (std::getline(lines, line)) {
    // This is tested before anything else, so a template body cannot hold a line that starts with
    // "=== ".
    if (line.rfind("=== ", 0) == 0) {
      flush();
      cases.push_back(Case{});
      cases.back().name = line.substr(4);
      while (!cases.back().name.empty() && cases.back().name.back() == ' ')
        cases.back().name.pop_back();
      body.clear();
      header = true;
      continue;
    }
    // Text before the first case is skipped.
    if (cases.empty()) continue;
    if (header) {
      if (line.rfind("data: ", 0) == 0) {
        cases.back().data = line.substr(6);
        continue;
      }
      if (line.rfind("file: ", 0) == 0) {
        cases.back().file = line.substr(6);
        continue;
      }
      if (line.rfind("differs: ", 0) == 0) {
        cases.back().differs = line.substr(9);
        continue;
      }
      // The first line that is no known key ends the header and is itself the first body line. A
      // later "data: " line is then template text.
      header = false;
    }
    body.push_back(line);
  }
  flush();
  return cases;
}

struct Outcome {
  bool ok = false;
  std::string text;  // the output, or the error's message
};

Outcome RenderOurs(const Case& c, const std::filesystem::path& corpus,
                   const std::filesystem::path& repo) {
  // A named file, relative to the repository, replaces the body.
  std::string text = c.file.empty() ? c.body : ReadFile(repo / c.file);
  Value data;
  if (!c.data.empty()) {
    // "@stops" reads data/stops.json below the corpus; anything else is the JSON itself.
    const std::string json =
        c.data[0] == '@' ? ReadFile(corpus / "data" / (c.data.substr(1) + ".json")) : c.data;
    data = CaseData(json);
  }
  static const tmpl::FuncMap funcs = CaseFuncs();
  auto t = tmpl::Template::Parse("page.html", text, funcs);
  if (!t) return {false, t.error().Message()};
  std::string out;
  auto s = t->Execute(out, data);
  // Output written before the failure is dropped, since main compares text only when both sides
  // succeed.
  if (!s) return {false, s.error().Message()};
  return {true, out};
}

// Runs the reference program and reads its outcome of each case.
std::map<std::string, Outcome> RenderReference(const std::string& program,
                                               const std::string& corpus, const std::string& repo) {
  std::map<std::string, Outcome> out;
  // The quotes keep a path with blanks together as one shell argument.
  const std::string command = fmt::format("'{}' '{}' '{}'", program, corpus, repo);
  FILE* pipe = popen(command.c_str(), "r");
  // With an empty map, main reports every case as failed rather than passing without a comparison.
  if (!pipe) return out;
  std::string all;
  char buffer[65536];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) all.append(buffer, n);
  pclose(pipe);
  size_t i = 0;
  while (i < all.size()) {
    const size_t eol = all.find('\n', i);
    if (eol == std::string::npos) break;
    const std::string head = all.substr(i, eol - i);
    i = eol + 1;
    // Reading stops at the first head that does not fit; the outcomes after it stay out of the map
    // and their cases fail in main.
    if (head.rfind("=== ", 0) != 0) break;
    // "=== loop ok 12" splits into the name "loop" and the rest "ok 12". The name ends at the
    // first blank, so a case name with a blank in it would not be found again.
    const size_t sp = head.find(' ', 4);
    const std::string name = head.substr(4, sp - 4);
    const std::string rest = head.substr(sp + 1);
    if (rest.rfind("ok ", 0) == 0) {
      // The length counts bytes, so an output may itself contain newlines or "=== " lines.
      const size_t n = std::stoul(rest.substr(3));
      out[name] = {true, all.substr(i, n)};
      // The extra one steps over the newline that follows the output.
      i += n + 1;
    } else {
      const size_t end = all.find('\n', i);
      out[name] = {false, all.substr(i, end - i)};
      i = end + 1;
    }
  }
  return out;
}

std::string Show(const Outcome& o) {
  return o.ok ? "output:\n" + o.text : "error: " + o.text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: template_diff REF_PROGRAM CORPUS_DIR REPO_DIR\n";
    return 2;
  }
  const std::filesystem::path corpus = argv[2], repo = argv[3];
  // Outcomes are looked up by case name alone, so names must be unique across all corpus files;
  // for a repeated name the last outcome wins.
  auto reference = RenderReference(argv[1], argv[2], argv[3]);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    if (e.path().extension() == ".txt") files.push_back(e.path());
  }
  // The directory is listed in no fixed order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  int cases = 0, failed = 0, known = 0;
  for (const auto& file : files) {
    for (const Case& c : ReadCases(file)) {
      ++cases;
      auto ref = reference.find(c.name);
      // This comes before the look at differs, so even a marked case needs an outcome from the
      // reference.
      if (ref == reference.end()) {
        std::cout << fmt::format("FAIL {}: the reference gave no outcome\n", c.name);
        ++failed;
        continue;
      }
      const Outcome ours = RenderOurs(c, corpus, repo);
      // Two failures count as the same whatever their messages say; texts are compared only when
      // both succeeded.
      const bool same = ours.ok == ref->second.ok && (!ours.ok || ours.text == ref->second.text);
      if (!c.differs.empty()) {
        if (same) {
          std::cout << fmt::format("FAIL {}: marked as a difference, but both agree\n", c.name);
          ++failed;
        }
        // Marked cases are counted here even when they have just failed for agreeing.
        ++known;
        continue;
      }
      if (!same) {
        std::cout << fmt::format("FAIL {} ({}):\n--- ours {}\n--- reference {}\n", c.name,
                                 file.filename().string(), Show(ours), Show(ref->second));
        ++failed;
      }
    }
  }
  std::cout << fmt::format("{} cases, {} deliberate differences, {} failed\n", cases, known,
                           failed);
  // A corpus without cases also gives 1, so a wrong directory does not pass as success.
  return failed == 0 && cases > 0 ? 0 : 1;
}
