#include "app/OptionTable.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "control/ValueText.h"

namespace orvane {
namespace {

// Thrown from an option's reader, which CLI11 calls as the option is met, so
// that parsing stops at the first fault.
struct OptionFault {
    std::string message;
};
// Thrown by a Final option.
struct OptionsEnd {};

// The value that a switch given "=VALUE" is handed, whatever VALUE was: CLI11
// reads "--switch=" and "--switch=true" as the bare switch.
constexpr const char* kSwitchGivenValue = "=";

// Where the name of the usage's option column ends.
constexpr std::size_t kUsageColumn = 23;

}  // namespace

// CLI11's application, keeping what it could not place (unknown options and a
// second FILE) in the order met, as the first of them is the fault to tell.
class OptionTable::Parser : public CLI::App {
  public:
    Parser() : CLI::App("orvane") {
        set_help_flag();  // --help is one of ours, with our text
        allow_extras();
        m_file = add_option("FILE");
        m_file->expected(1);
    }

    std::optional<std::string> File() const {
        return m_file->results().empty() ? std::nullopt
                                         : std::optional<std::string>(m_file->results().front());
    }

    // The first argument that was not placed, as the fault to tell; "" when
    // every one was.
    std::string FirstUnplaced() const {
        for (const auto& [kind, text] : missing_) {
            switch (kind) {
                case CLI::detail::Classifier::POSITIONAL_MARK:
                    break;  // "--" itself, kept for a pass-through we do not use
                case CLI::detail::Classifier::NONE:
                    return "only one FILE may be given, not " + Quoted(File().value_or("")) +
                           " and " + Quoted(text);
                default:
                    return "unknown option " +
                           Quoted(std::string_view(text).substr(0, text.find('=')));
            }
        }
        return {};
    }

  private:
    CLI::Option* m_file;
};

OptionTable::OptionTable() : m_parser(std::make_unique<Parser>()) {}

OptionTable::~OptionTable() = default;

void OptionTable::Value(std::string name, std::string valueName, std::string help, ValueReader read,
                        bool repeatable) {
    auto callback = [this, name, read = std::move(read), repeatable](const CLI::results_t& r) {
        if (!repeatable) {
            if (std::find(m_given.begin(), m_given.end(), name) != m_given.end()) {
                throw OptionFault{name + " is given twice"};
            }
            m_given.push_back(name);
        }
        if (std::string error = read(name, r.front()); !error.empty()) {
            throw OptionFault{std::move(error)};
        }
        return true;
    };
    m_parser->add_option(name, std::move(callback))->expected(1)->trigger_on_parse();
    m_entries.push_back({std::move(name), std::move(valueName), std::move(help)});
}

void OptionTable::Switch(std::string name, std::string help, SwitchAction act) {
    auto callback = [name, act = std::move(act)](const CLI::results_t& r) {
        if (r.front() == kSwitchGivenValue) {
            throw OptionFault{name + " takes no value"};
        }
        act();
        return true;
    };
    m_parser->add_option(name, std::move(callback))
        ->expected(0)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->trigger_on_parse();
    m_entries.push_back({std::move(name), {}, std::move(help)});
}

void OptionTable::Final(std::string name, std::string help, SwitchAction act) {
    Switch(std::move(name), std::move(help), [act = std::move(act)] {
        act();
        throw OptionsEnd{};
    });
}

const OptionTable::Entry* OptionTable::Find(std::string_view name) const {
    for (const Entry& entry : m_entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// CLI11 takes "--name=" as "--name" waiting for the next argument; an empty
// value typed after "=" is a value all the same, so it is handed on as an
// argument of its own, which CLI11 takes whatever it holds.
std::vector<std::string> OptionTable::SplitValues(std::span<const std::string_view> args) const {
    std::vector<std::string> out;
    bool optionsEnded = false;
    for (const std::string_view arg : args) {
        const std::size_t equals = arg.find('=');
        const Entry* entry = !optionsEnded && arg.starts_with("--") && equals != arg.npos
                                 ? Find(arg.substr(0, equals))
                                 : nullptr;
        optionsEnded = optionsEnded || arg == "--";
        if (entry == nullptr) {
            out.emplace_back(arg);
        } else if (entry->valueName.empty()) {
            out.push_back(entry->name + "=" + kSwitchGivenValue);
        } else {
            out.push_back(entry->name);
            out.emplace_back(arg.substr(equals + 1));
        }
    }
    return out;
}

OptionTable::Parsed OptionTable::Parse(std::span<const std::string_view> args) {
    std::vector<std::string> reversed = SplitValues(args);
    const std::string last = reversed.empty() ? std::string{} : reversed.back();
    std::reverse(reversed.begin(), reversed.end());  // CLI11 takes them from the back
    m_given.clear();
    std::string fault;
    try {
        m_parser->parse(reversed);
    } catch (const OptionFault& f) {
        fault = f.message;
    } catch (const OptionsEnd&) {
    } catch (const CLI::ArgumentMismatch&) {
        // Only the last argument can lack its value.
        fault = last + " needs a value";
    } catch (const CLI::ParseError& e) {
        fault = e.what();
    }
    // An argument that was not placed came before the point where parsing
    // stopped, so it is the first fault.
    if (std::string unplaced = m_parser->FirstUnplaced(); !unplaced.empty()) {
        fault = std::move(unplaced);
    }
    if (!fault.empty()) {
        return {false, std::nullopt, std::move(fault)};
    }
    return {true, m_parser->File(), {}};
}

std::string OptionTable::Usage() const {
    std::string usage;
    for (const Entry& entry : m_entries) {
        if (entry.help.empty()) {
            continue;
        }
        std::string head = "  " + entry.name;
        if (!entry.valueName.empty()) {
            head += " " + entry.valueName;
        }
        head.resize(std::max(head.size() + 2, kUsageColumn), ' ');
        usage += head;
        for (const char c : entry.help) {
            usage += c;
            if (c == '\n') {
                usage.append(kUsageColumn, ' ');
            }
        }
        usage += '\n';
    }
    return usage;
}

}  // namespace orvane
