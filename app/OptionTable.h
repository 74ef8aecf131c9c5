#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The options of a command line, each defined once with its usage line and the
// function that reads it. CLI11 cuts the command line (names, "=" values, "--",
// the FILE argument); each option reads and checks its own value, so that
// every message is ours and names the option as it was typed.
class OptionTable {
  public:
    // Reads the value of one option into its destination; returns "" or the
    // one-line error.
    using ValueReader = std::function<std::string(std::string_view name, std::string_view value)>;
    using SwitchAction = std::function<void()>;

    OptionTable();
    ~OptionTable();
    OptionTable(const OptionTable&) = delete;
    OptionTable& operator=(const OptionTable&) = delete;

    // An option with one value, "--name VALUE" or "--name=VALUE". A second
    // occurrence is refused as a contradiction unless repeatable, in which case
    // each value is read in turn. help may hold "\n" before a continuation
    // line; an empty help leaves the option out of the usage.
    void Value(std::string name, std::string valueName, std::string help, ValueReader read,
               bool repeatable = false);
    // An option without a value; said twice it means the same.
    void Switch(std::string name, std::string help, SwitchAction act);
    // A switch that ends the reading as soon as it is met (--help, --version):
    // what follows it is not looked at.
    void Final(std::string name, std::string help, SwitchAction act);

    struct Parsed {
        bool ok = false;
        std::optional<std::string> file;  // the one argument that is not an option
        std::string error;                // one line, when not ok
    };
    // Reads the arguments after the program name. The first fault met, from
    // left to right, is the one told.
    Parsed Parse(std::span<const std::string_view> args);

    // The usage lines of the options, in the order they were defined.
    std::string Usage() const;

  private:
    class Parser;
    struct Entry {
        std::string name;
        std::string valueName;  // empty for a switch
        std::string help;
    };

    std::vector<std::string> SplitValues(std::span<const std::string_view> args) const;
    const Entry* Find(std::string_view name) const;

    std::unique_ptr<Parser> m_parser;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_given;  // the single-value options met so far
};

}  // namespace orvane
