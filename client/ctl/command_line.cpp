#include "client/ctl/command_line.h"

#include <array>
#include <string>
#include <vector>

namespace quenlow::ctl {
namespace {

using std::chrono::seconds;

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

constexpr std::string_view kCommandNames =
    "probe, entries, status, dial, hangup, fingerprint, forget-server, stored, store のどれか";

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
  return kSubcommands.front();
}

const std::string kPasswordRefused =
    "パスワードはコマンドラインでは受け付けません（他のユーザーがプロセス一覧で読めるため"
    "です）。--password-stdin を付けて標準入力の 1 行目で渡すか、QuenlowC で保存したパスワード"
    "を使ってください。";

// Any long option that looks like a password option (--password, --password=..., --passwd,
// --pass) gets the explanation rather than "unknown option".
bool LooksLikePasswordOption(std::string_view name) {
  return name != "password-stdin" && name.starts_with("pass");
}

class Parser {
 public:
  explicit Parser(std::span<const std::string> arguments) : arguments_(arguments) {}

  ParsedCommandLine Run() {
    bool options_ended = false;
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      bool ok = true;
      if (options_ended || argument == "-" || !argument.starts_with('-')) {
        ok = Operand(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        ok = LongOption(argument);
      } else {
        ok = ShortOptions(argument);
      }
      if (!ok) return Failed();
    }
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
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      attached = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (LooksLikePasswordOption(name)) return Fail(kPasswordRefused);
    if (name == "server") return Value(attached, "--server", command_.server);
    if (name == "user") return Value(attached, "--user", command_.user);
    if (name == "timeout") {
      std::optional<std::string> text;
      return Value(attached, "--timeout", text) && Timeout(*text);
    }
    bool* flag = name == "json"             ? &command_.json
                 : name == "password-stdin" ? &command_.password_stdin
                 : name == "tls"            ? &command_.tls
                 : name == "accept-new"     ? &command_.accept_new
                 : name == "help"           ? &help_
                 : name == "version"        ? &version_
                                            : nullptr;
    if (flag == nullptr) return Fail("不明なオプション「" + std::string(argument) + "」です。");
    if (attached) {
      return Fail("オプション --" + std::string(name) + " は値を取りません。");
    }
    *flag = true;
    return true;
  }

  // A cluster such as "-h" or "-sHOST"; -s and -u take the rest of the cluster or the next
  // argument as their value.
  bool ShortOptions(std::string_view argument) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const char option = argument[i];
      const std::string_view rest = argument.substr(i + 1);
      switch (option) {
        case 'h':
          help_ = true;
          break;
        case 'p':
          return Fail(kPasswordRefused);
        case 's':
          return ShortValue(rest, "-s", command_.server);
        case 'u':
          return ShortValue(rest, "-u", command_.user);
        default:
          return Fail("不明なオプション「-" + std::string(1, option) + "」です。");
      }
    }
    return true;
  }

  // "-sHOST" carries its value; a bare "-s" takes the next argument.
  bool ShortValue(std::string_view rest, std::string_view option,
                  std::optional<std::string>& target) {
    return rest.empty() ? Value(std::nullopt, option, target) : Value(rest, option, target);
  }

  bool Value(std::optional<std::string_view> attached, std::string_view option,
             std::optional<std::string>& target) {
    if (attached) {
      target = std::string(*attached);
      return true;
    }
    if (index_ + 1 >= arguments_.size()) {
      return Fail("オプション " + std::string(option) + " には値が必要です。");
    }
    target = arguments_[++index_];
    return true;
  }

  // Whole seconds from 1 to a day, digits only.
  bool Timeout(std::string_view text) {
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string_view::npos;
    const long long value = digits ? std::stoll(std::string(text)) : 0;
    if (value < 1 || value > kMaxTimeout.count()) {
      return Fail("--timeout には 1 から " + std::to_string(kMaxTimeout.count()) +
                  " までの秒数（整数）を指定してください（「" + std::string(text) + "」）。");
    }
    command_.timeout = seconds(value);
    return true;
  }

  bool Operand(const std::string& argument) {
    operands_.push_back(argument);
    return true;
  }

  bool Finish() {
    if (operands_.empty()) {
      return Fail("コマンドを指定してください（" + std::string(kCommandNames) + "）。");
    }
    const SubcommandRow* row = FindSubcommand(operands_.front());
    if (row == nullptr) {
      return Fail("不明なコマンド「" + operands_.front() + "」です。" + std::string(kCommandNames) +
                  "を指定してください。");
    }
    command_.subcommand = row->subcommand;
    const std::string name(row->name);
    const std::size_t max_operands = row->takes_entry ? 2 : 1;
    if (operands_.size() > max_operands) {
      return Fail(row->takes_entry
                      ? name +
                            " に指定できるエントリー名は 1 つです（空白を含む名前は引用符で"
                            "囲んでください）。"
                      : name + " は引数を取りません（余分な引数「" + operands_[1] + "」）。");
    }
    if (operands_.size() == 2) {
      if (operands_[1].empty()) return Fail("エントリー名が空です。");
      command_.entry = operands_[1];
    }
    if (command_.server && command_.server->empty()) {
      return Fail(
          "サーバー名が空です。--server にはサーバーのホスト名か IP アドレスを指定して"
          "ください。");
    }
    if (row->subcommand == Subcommand::kFingerprint &&
        (command_.server || command_.tls || command_.accept_new)) {
      return Fail(
          "fingerprint はこのクライアント自身の指紋を表示するだけで、サーバーには接続しません"
          "（--server, --tls, --accept-new は使えません）。");
    }
    if (row->subcommand == Subcommand::kForgetServer && (command_.tls || command_.accept_new)) {
      return Fail(
          "forget-server は記録したサーバーの身元を消すだけで、サーバーには接続しません"
          "（--tls, --accept-new は使えません）。");
    }
    if (!row->takes_credentials) {
      if (command_.user) return Fail("--user は dial と store でだけ使えます。");
      if (command_.password_stdin)
        return Fail("--password-stdin は dial と store でだけ使えます。");
    }
    if (!row->talks_to_server) {
      if (command_.server) {
        return Fail(name + " はこのユーザーの設定だけを扱うため、--server は使えません。");
      }
      if (command_.timeout) {
        return Fail(name + " はサーバーと通信しないため、--timeout は使えません。");
      }
      if (command_.tls || command_.accept_new) {
        return Fail(name + " はサーバーと通信しないため、--tls と --accept-new は使えません。");
      }
    }
    if (row->subcommand == Subcommand::kStore && !command_.user && !command_.password_stdin) {
      return Fail(
          "store には保存するものを指定してください（--user ユーザー名、--password-stdin、"
          "または両方）。");
    }
    return true;
  }

  std::span<const std::string> arguments_;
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

std::string_view SubcommandName(Subcommand subcommand) { return RowOf(subcommand).name; }

std::chrono::seconds DefaultTimeout(Subcommand subcommand) {
  return RowOf(subcommand).default_timeout;
}

}  // namespace quenlow::ctl
