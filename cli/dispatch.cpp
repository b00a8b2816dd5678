// Running one subcommand from its declaration: parsing, --help, the
// output format, and the report of every failure.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace ledgrove::cli {
namespace {

// Maximum line length before usage_line wraps the option synopses.
constexpr size_t kHelpWidth = 79;

// A shared option that accepted_options adds only to commands offering the CSV format.
const OptionSpec kRawCsvOption = {
    "--raw-csv", nullptr,
    "write CSV cells as stored; by default a text cell that\n"
    "begins with =, +, -, @, a tab or a carriage return gets\n"
    "a leading ' so that a spreadsheet shows it instead of\n"
    "running it as a formula"};

bool has_format(const Command& c, Format f) {
  return std::find(c.formats.begin(), c.formats.end(), f) != c.formats.end();
}

// "text (default), json or csv"
std::string formats_text(const Command& c) {
  // With {json, table} the result is "json (default) or table"; with a single format it is "text
  // (default)".
  std::string text;
  for (size_t i = 0; i < c.formats.size(); ++i) {
    if (i > 0) text += i + 1 == c.formats.size() ? " or " : ", ";
    text += format_name(c.formats[i]);
    if (i == 0) text += " (default)";
  }
  return text;
}

// What the parser accepts: the command's own options and the shared ones.
std::vector<OptionSpec> accepted_options(const Command& c) {
  // --format is accepted only when the command declares formats. --help is not added here;
  // options_help lists it separately.
  std::vector<OptionSpec> options = c.options;
  if (!c.formats.empty()) options.push_back({"--format", "F", nullptr});
  if (has_format(c, Format::kCsv)) options.push_back(kRawCsvOption);
  return options;
}

// For --format the synopsis lists the command's own format names joined by '|', for example
// "[--format text|json|csv]".
std::string option_synopsis(const OptionSpec& o, const Command& c) {
  std::string text = std::string("[") + o.name;
  if (std::strcmp(o.name, "--format") == 0) {
    text += ' ';
    for (size_t i = 0; i < c.formats.size(); ++i) {
      if (i > 0) text += '|';
      text += format_name(c.formats[i]);
    }
  } else if (o.value != nullptr) {
    text += std::string(" ") + o.value;
  }
  return text + "]";
}

// "Usage: ledgrove NAME OPERANDS [options...]", wrapped under its start.
std::string usage_line(const Command& c) {
  // A word moves to a new line, indented by the width of the start, when adding a space and the
  // word would pass kHelpWidth. Words are never split, so a single overlong word still goes on its
  // own line.
  const std::string start = std::string("Usage: ledgrove ") + c.name;
  std::vector<std::string> words;
  if (c.operands[0] != '\0') words.push_back(c.operands);
  for (const OptionSpec& o : accepted_options(c)) words.push_back(option_synopsis(o, c));
  std::string text = start;
  size_t line_start = 0;
  for (const std::string& w : words) {
    if (text.size() - line_start + 1 + w.size() > kHelpWidth) {
      text += "\n";
      line_start = text.size();
      text += std::string(start.size(), ' ');
    }
    text += " " + w;
  }
  return text + "\n";
}

// The left column is padded to the widest entry plus two spaces. Each further line of a multi-line
// help text is indented width+4 spaces, which lines it up under the first line's help text (two
// leading spaces plus the two of padding).
std::string options_help(const Command& c) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const OptionSpec& o : accepted_options(c)) {
    std::string left = o.name;
    if (o.value != nullptr) left += std::string(" ") + o.value;
    const std::string help =
        std::strcmp(o.name, "--format") == 0 ? formats_text(c) : std::string(o.help);
    lines.emplace_back(left, help);
  }
  lines.emplace_back("--help", "show this help");
  size_t width = 0;
  for (const auto& [left, help] : lines) width = std::max(width, left.size());
  std::string text = "Options:\n";
  for (const auto& [left, help] : lines) {
    std::string pad = "  " + left + std::string(width - left.size() + 2, ' ');
    size_t from = 0;
    for (;;) {
      const size_t end = help.find('\n', from);
      // When no newline is left, end is npos and substr takes the rest of the help text.
      text += pad + help.substr(from, end - from) + "\n";
      if (end == std::string::npos) break;
      from = end + 1;
      pad = std::string(width + 4, ' ');
    }
  }
  return text;
}

std::string statuses_help(const Command& c) {
  std::string text = "Exit status:\n  0  success\n";
  for (const StatusSpec& s : c.statuses) {
    text += "  " + std::to_string(s.status) + "  " +
            (s.meaning != nullptr ? s.meaning : exit_status_meaning(s.status)) + "\n";
  }
  return text;
}

// A command with no formats always gets text; the parser never accepted --format for it. Otherwise
// the name must match a format_name exactly, and an unlisted format is a usage error.
Format choose_format(const Command& c, const ParsedArgs& args) {
  if (c.formats.empty()) return Format::kText;
  if (!args.has("--format")) return c.formats.front();
  const std::string name = args.get("--format", "");
  for (Format f : c.formats) {
    if (name == format_name(f)) return f;
  }
  throw CliError(kExitUsage, "invalid value '" + name + "' for --format (one of: " +
                                 formats_text(c) + ")");
}

// Usage errors add a hint pointing to the command's --help.
int fail(const Command& c, ExitStatus status, const std::string& message) {
  std::fprintf(stderr, "ledgrove %s: %s\n", c.name, message.c_str());
  if (status == kExitUsage) std::fprintf(stderr, "Try 'ledgrove %s --help'.\n", c.name);
  return status;
}

// An engine failure as the user should read it: a lock held by another
// program is said in those words.
int fail_engine(const Invocation& inv, const AuditError& e) {
  // Gives the lock message only when a database path was recorded. kBusyTimeoutMs/1000 is integer
  // division: 5000 gives "5 seconds".
  if (is_locked(e) && !inv.database_path.empty()) {
    return fail(inv.command, kExitInput,
                inv.database_path + ": another program holds the database (still locked after " +
                    std::to_string(kBusyTimeoutMs / 1000) + " seconds); try again when it is done");
  }
  return fail(inv.command, exit_status_for_engine_code(e.code), e.what());
}

int run(Invocation& inv, int argc, char** argv) {
  const Command& c = inv.command;
  // Parsing enforces the operand counts and accepts only the options from accepted_options; its
  // errors propagate to dispatch.
  inv.args = parse_args(accepted_options(c), c.min_operands, c.max_operands, argc, argv);
  // --help returns before the format is checked, so help is printed even with an invalid --format
  // value.
  if (inv.args.help) {
    inv.out.text += command_usage(c);
    return kExitOk;
  }
  inv.format = choose_format(c, inv.args);
  // --raw-csv is checked only after the format is chosen, because it is valid only with CSV.
  if (inv.args.has("--raw-csv")) {
    if (inv.format != Format::kCsv) throw CliError(kExitUsage, "--raw-csv needs --format csv");
    inv.csv = CsvStyle::kRaw;
  }
  return c.run(inv);
}

}  // namespace

bool is_locked(const AuditError& e) {
  // Masking with 0xFF reduces an extended result code to its primary code. The message comparison
  // also catches a busy failure whose error carries SQLite's busy text.
  return (e.sqlite_code & 0xFF) == SQLITE_BUSY || std::strcmp(e.what(), sqlite3_errstr(SQLITE_BUSY)) == 0;
}

std::unique_ptr<RowWriter> Invocation::rows(std::vector<std::string> titles,
                                            RowWriterOptions options) const {
  // The invocation's CSV style overrides whatever the caller set in options.
  options.csv = csv;
  return make_row_writer(format, std::move(titles), out, options);
}

std::string command_usage(const Command& c) {
  return usage_line(c) + "\n" + c.description + "\n" + options_help(c) + "\n" + statuses_help(c);
}

std::string general_usage() {
  std::string text =
      "Usage: ledgrove COMMAND [ARGS...]\n"
      "       ledgrove COMMAND --help\n"
      "\n"
      "Audits payroll and expense ledgers (CSV) against an expense policy.\n"
      "Data goes to standard output, messages to standard error.\n"
      "\n"
      "Commands:\n";
  for (const Command* c : kCommands) {
    const size_t len = std::strlen(c->name);
    // Names are padded to 12 columns; a name of 12 or more characters gets one space.
    text += "  " + std::string(c->name) + std::string(len < 12 ? 12 - len : 1, ' ') + c->summary +
            "\n";
  }
  return text + "\n" + kExitStatusHelp;
}

void warn(const char* command, const std::string& message) {
  std::fprintf(stderr, "ledgrove %s: warning: %s\n", command, message.c_str());
}

int dispatch(const Command& command, int argc, char** argv) {
  // Output collects in inv.out.text and is flushed only after run returns. A nonzero status from
  // run, such as kExitRefused, is still flushed.
  Invocation inv(command, Output::standard());
  int status;
  try {
    status = run(inv, argc, argv);
    inv.out.flush();
    return status;
  } catch (const CliError& e) {
    status = fail(command, e.status, e.what());
  } catch (const AuditError& e) {
    status = fail_engine(inv, e);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it must be caught before the generic handler to
    // map to kExitResource.
    status = fail(command, kExitResource, "out of memory");
  } catch (const std::exception& e) {
    status = fail(command, kExitInternal, e.what());
  }
  // What a failed command had not yet written is dropped: the output
  // stops where the failure was found.
  inv.out.text.clear();
  return status;
}

}  // namespace ledgrove::cli
