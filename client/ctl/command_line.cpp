/*
 * Turns the program's arguments into a command to run, a request for help or the version, or a
 * usage error. Parser::Run walks the arguments once, storing option values in command_ and
 * collecting the rest as operands; Finish then looks up the subcommand and checks the options
 * against its row in kSubcommands. Checking at the end lets options stand before or after the
 * subcommand. Each step returns false after Fail has stored its message, and the first failure
 * ends the parse.
 */
#include "client/ctl/command_line.h"

#include <array>
#include <string>
#include <vector>

#include "client/ctl/ctl_messages.h"

namespace quenlow::ctl {
namespace {

using std::chrono::seconds;

// One row holds what the parser must know of a subcommand; the name and default timeout lookups
// read the same table. Finish adds the few rules that these flags cannot express.
struct SubcommandRow {
  std::string_view name;
  Subcommand subcommand;
  bool takes_entry;
  bool takes_credentials;  // --user and --password-stdin
  bool talks_to_server;    // --server and --timeout
  seconds default_timeout;
};

// The probe waits 1 s for the instance; a dial reports within minutes; the others may wait for
// another client's exchange to end, and a hang-up takes a few seconds of its own. stored
// and store stay on this machine.
constexpr std::array<SubcommandRow, 9> kSubcommands{{
    {"probe", Subcommand::kProbe, false, false, true, seconds(15)},
    {"entries", Subcommand::kEntries, false, false, true, seconds(60)},
    {"status", Subcommand::kStatus, true, false, true, seconds(60)},
    {"dial", Subcommand::kDial, true, true, true, seconds(600)},
    {"hangup", Subcommand::kHangup, false, false, true, seconds(60)},
    {"fingerprint", Subcommand::kFingerprint, false, false, true, seconds(60)},
    {"forget-server", Subcommand::kForgetServer, false, false, true, seconds(60)},
    {"stored", Subcommand::kStored, true, false, false, seconds(0)},
    {"store", Subcommand::kStore, true, true, false, seconds(0)},
}};

// The match is exact, including letter case; null means there is no such subcommand.
const SubcommandRow* FindSubcommand(std::string_view name) {
  for (const SubcommandRow& row : kSubcommands) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const SubcommandRow& RowOf(Subcommand subcommand) {
  for (const SubcommandRow& row : kSubcommands) {
    if (row.subcommand == subcommand) return row;
  }
  // A value without a row gets the first one, so the returned reference is valid in any case.
  return kSubcommands.front();
}

// Any long option that looks like a password option (--password, --password=..., --passwd,
// --pass) gets the explanation rather than "unknown option".
bool LooksLikePasswordOption(std::string_view name) {
  // The name arrives without its "=..." part, so "--password-stdin=x" is not caught here and gets
  // the "takes no value" error instead.
  return name != "password-stdin" && name.starts_with("pass");
}

// Parses one command line and is then spent: command_, operands_ and the flags are not reset
// between runs.
class Parser {
 public:
  explicit Parser(std::span<const std::string> arguments) : arguments_(arguments) {}

  ParsedCommandLine Run() {
    bool options_ended = false;
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      bool ok = true;
      // A lone "-" and an empty argument count as operands. After the first "--" everything does,
      // even a second "--".
      if (options_ended || argument == "-" || !argument.starts_with('-')) {
        ok = Operand(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        ok = LongOption(argument);
      } else {
        ok = ShortOptions(argument);
      }
      // A bad option is reported even when --help was given as well.
      if (!ok) return Failed();
    }
    // Help and version are answered before Finish, so they need no subcommand and ignore misplaced
    // options. With both given, help wins.
    if (help_) return Result(ParsedCommandLine::Action::kShowHelp);
    if (version_) return Result(ParsedCommandLine::Action::kShowVersion);
    if (!Finish()) return Failed();
    ParsedCommandLine parsed = Result(ParsedCommandLine::Action::kRun);
    parsed.command = command_;
    return parsed;
  }

 private:
  static ParsedCommandLine Result(ParsedCommandLine::Action action) {
    ParsedCommandLine parsed;
    parsed.action = action;
    return parsed;
  }

  ParsedCommandLine Failed() const {
    ParsedCommandLine parsed = Result(ParsedCommandLine::Action::kUsageError);
    parsed.usage_error = error_;
    return parsed;
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool LongOption(std::string_view argument) {
    std::string_view name = argument.substr(2);
    std::optional<std::string_view> attached;
    // Only the first '=' splits: "--server=a=b" has the value "a=b". "--server=" has an empty
    // value, which is not the same as none and does not take the next argument.
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      attached = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Comes before the unknown-option case, which passes the whole argument to its message; this
    // text is given none of it, so a password typed here is not repeated.
    if (LooksLikePasswordOption(name)) return Fail(PasswordOnCommandLineText());
    if (name == "server") return Value(attached, "--server", command_.server);
    if (name == "user") return Value(attached, "--user", command_.user);
    if (name == "timeout") {
      std::optional<std::string> text;
      // The && matters: text is filled only when Value succeeds, and dereferencing it otherwise
      // would be undefined.
      return Value(attached, "--timeout", text) && Timeout(*text);
    }
    // Options without a value differ only in the flag they set, so the name picks a pointer and
    // the checks below serve them all.
    bool* flag = name == "json"             ? &command_.json
                 : name == "password-stdin" ? &command_.password_stdin
                 : name == "tls"            ? &command_.tls
                 : name == "accept-new"     ? &command_.accept_new
                 : name == "help"           ? &help_
                 : name == "version"        ? &version_
                                            : nullptr;
    if (flag == nullptr) return Fail(UnknownOptionText(argument));
    // Even an empty value is refused, as in "--json=".
    if (attached) return Fail(OptionTakesNoValueText(name));
    *flag = true;
    return true;
  }

  // A cluster such as "-h" or "-sHOST"; -s and -u take the rest of the cluster or the next
  // argument as their value.
  bool ShortOptions(std::string_view argument) {
    // Starts after the dash. "-hsHOST" sets help_, then 's' takes "HOST" and returns, since
    // nothing of the cluster is left to read as options.
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const char option = argument[i];
      const std::string_view rest = argument.substr(i + 1);
      switch (option) {
        case 'h':
          help_ = true;
          break;
        case 'p':
          // Refused at once, without passing on the rest of the cluster, which may be the
          // password.
          return Fail(PasswordOnCommandLineText());
        case 's':
          return ShortValue(rest, "-s", command_.server);
        case 'u':
          return ShortValue(rest, "-u", command_.user);
        default:
          return Fail(UnknownOptionText(std::string{'-', option}));
      }
    }
    return true;
  }

  // "-sHOST" carries its value; a bare "-s" takes the next argument.
  bool ShortValue(std::string_view rest, std::string_view option,
                  std::optional<std::string>& target) {
    // An empty rest means that no value was attached, so Value looks at the next argument.
    return rest.empty() ? Value(std::nullopt, option, target) : Value(rest, option, target);
  }

  bool Value(std::optional<std::string_view> attached, std::string_view option,
             std::optional<std::string>& target) {
    if (attached) {
      // A repeated option overwrites the earlier value, so the last one counts.
      target = std::string(*attached);
      return true;
    }
    if (index_ + 1 >= arguments_.size()) {
      return Fail(OptionNeedsValueText(option));
    }
    // Moving index_ on makes the loop in Run skip the argument used here. It is taken whatever it
    // looks like: "--user --json" sets the user to "--json".
    target = arguments_[++index_];
    return true;
  }

  // Whole seconds from 1 to a day, digits only.
  bool Timeout(std::string_view text) {
    // Five characters are enough for a day (86400) and keep std::stoll from overflowing. Leading
    // zeros count: "00060" is 60, but "000060" is refused.
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string_view::npos;
    // Malformed text becomes 0, which the range check below rejects, so both kinds of mistake
    // share one message.
    const long long value = digits ? std::stoll(std::string(text)) : 0;
    if (value < 1 || value > kMaxTimeout.count()) {
      return Fail(TimeoutOutOfRangeText(kMaxTimeout.count(), text));
    }
    command_.timeout = seconds(value);
    return true;
  }

  bool Operand(const std::string& argument) {
    // Only collected here; whether an operand is a subcommand or an entry name is settled in
    // Finish.
    operands_.push_back(argument);
    return true;
  }

  // Checks what can be judged only once the whole line is read. The order decides which message a
  // line with several mistakes gets.
  bool Finish() {
    if (operands_.empty()) {
      return Fail(NoSubcommandText());
    }
    const SubcommandRow* row = FindSubcommand(operands_.front());
    if (row == nullptr) {
      return Fail(UnknownSubcommandText(operands_.front()));
    }
    command_.subcommand = row->subcommand;
    const std::string name(row->name);
    // The subcommand's own name counts as an operand, hence 2 with an entry and 1 without.
    const std::size_t max_operands = row->takes_entry ? 2 : 1;
    if (operands_.size() > max_operands) {
      return Fail(row->takes_entry ? OneEntryNameOnlyText(name)
                                   : NoOperandTakenText(name, operands_[1]));
    }
    if (operands_.size() == 2) {
      // An entry left out stays unset, but one given as "" is an error, so the two are not
      // confused.
      if (operands_[1].empty()) return Fail(EmptyEntryNameText());
      command_.entry = operands_[1];
    }
    // Runs before the rules for each subcommand, so "stored --server=" is told of the empty name,
    // not that it takes no server.
    if (command_.server && command_.server->empty()) {
      return Fail(EmptyServerNameText());
    }
    // Its row says that it talks to a server, so this check is what refuses the server and TLS
    // options; --timeout remains allowed.
    if (row->subcommand == Subcommand::kFingerprint &&
        (command_.server || command_.tls || command_.accept_new)) {
      return Fail(FingerprintTakesNoServerText());
    }
    // --server is still accepted here, as it is not among the options refused.
    if (row->subcommand == Subcommand::kForgetServer && (command_.tls || command_.accept_new)) {
      return Fail(ForgetServerTakesNoTlsText());
    }
    if (!row->takes_credentials) {
      if (command_.user) return Fail(CredentialsOptionMisplacedText("--user"));
      if (command_.password_stdin) return Fail(CredentialsOptionMisplacedText("--password-stdin"));
    }
    if (!row->talks_to_server) {
      if (command_.server) return Fail(LocalCommandTakesNoServerText(name));
      if (command_.timeout) return Fail(LocalCommandTakesNoTimeoutText(name));
      if (command_.tls || command_.accept_new) return Fail(LocalCommandTakesNoTlsText(name));
    }
    // With neither a user nor a password there would be nothing to store; either one alone is
    // enough.
    if (row->subcommand == Subcommand::kStore && !command_.user && !command_.password_stdin) {
      return Fail(StoreNeedsSomethingText());
    }
    return true;
  }

  // A view of the caller's strings, which must outlive the parser.
  std::span<const std::string> arguments_;
  // Shared by Run and Value, so that an option can use up the argument after it.
  std::size_t index_ = 0;
  CommandLine command_;
  std::vector<std::string> operands_;
  bool help_ = false;
  bool version_ = false;
  std::string error_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments) {
  return Parser(arguments).Run();
}

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view SubcommandName(Subcommand subcommand) { return RowOf(subcommand).name; }

// Gives 0 for stored and store, which also refuse --timeout because they talk to no server.
std::chrono::seconds DefaultTimeout(Subcommand subcommand) {
  return RowOf(subcommand).default_timeout;
}

}  // namespace quenlow::ctl
