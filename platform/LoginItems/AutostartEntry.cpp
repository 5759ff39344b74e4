/*
 * Reads and writes the text of an autostart entry. Reading goes line by line and, for Exec, undoes
 * the string escapes first and splits the result into arguments second. Writing applies the same
 * two layers in the opposite order, quoting first and escaping last, which is what lets a written
 * path read back unchanged. The functions share no state.
 */
#include "LoginItems/AutostartEntry.h"

#include <string>

namespace lumora::platform {

namespace autostartentry {

// A carriage return at the end goes too, so files with CRLF line ends read the same.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Undoes the string-value escapes (\s \n \t \r \\); an unknown escape stays as written.
std::string unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default:
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

// Spaces stay unescaped: the value passed in begins and ends with a quote, so trimming on reading
// cannot reach them.
std::string escapedValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// "%%" is a literal percent; other field codes are left to whoever expands them.
std::string withLiteralPercents(std::string argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        out.push_back(argument[i]);
        // Pairs are taken from the left: "%%%" becomes "%%", one from the pair and one that stood
        // alone.
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
    }
    return out;
}

bool isQuotedEscape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

}  // namespace autostartentry

// Expects the string escapes to be undone already. An empty value gives an empty list, while
// malformed quoting rejects the whole value with nullopt.
std::optional<std::vector<std::string>> splitExecValue(std::string_view value) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ' || value[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        if (value[i] == '"') {
            ++i;
            bool closed = false;
            while (i < value.size()) {
                const char c = value[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // Within quotes a backslash may stand only before a quote, backtick, dollar
                    // sign or backslash.
                    if (i == value.size() || !autostartentry::isQuotedEscape(value[i])) return std::nullopt;
                    argument.push_back(value[i++]);
                    continue;
                }
                argument.push_back(c);
            }
            // A quote must enclose a whole argument.
            if (!closed || (i < value.size() && value[i] != ' ' && value[i] != '\t')) return std::nullopt;
        } else {
            while (i < value.size() && value[i] != ' ' && value[i] != '\t') {
                if (value[i] == '"') return std::nullopt;
                argument.push_back(value[i++]);
            }
        }
        arguments.push_back(autostartentry::withLiteralPercents(std::move(argument)));
    }
    return arguments;
}

// When a key is repeated in the group, the last one wins.
std::optional<AutostartEntry> readAutostartEntry(std::string_view text) {
    AutostartEntry entry;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = autostartentry::trimmed(text.substr(0, end));
        // The last line may lack a newline; the rest of the text is then consumed, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Another group's header switches reading off again, so an Exec that belongs to it is
            // ignored.
            inEntryGroup = line == "[Desktop Entry]";
            sawEntryGroup = sawEntryGroup || inEntryGroup;
            continue;
        }
        if (!inEntryGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = autostartentry::trimmed(line.substr(0, equals));
        const std::string_view value = autostartentry::trimmed(line.substr(equals + 1));
        if (key == "Exec") {
            entry.exec = splitExecValue(autostartentry::unescapedValue(value));
        } else if (key == "Hidden") {
            entry.hidden = value == "true";
        }
    }
    // A group without known keys still gives an entry with its defaults; only a missing group
    // gives nullopt.
    if (!sawEntryGroup) return std::nullopt;
    return entry;
}

// Quoting turns /a%$b into "/a%%\$b", and escaping then doubles the backslash: "/a%%\\$b".
std::string quotedExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (autostartentry::isQuotedEscape(c)) quoted.push_back('\\');
        quoted.push_back(c);
        if (c == '%') quoted.push_back('%');
    }
    quoted.push_back('"');
    return autostartentry::escapedValue(quoted);
}

std::string autostartEntryText(std::string_view executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumora\n"
           "Comment=Starts Lumora when you log in\n"
           "Exec=" +
           quotedExecArgument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace lumora::platform
