/*
 * Splits CSV text into records by walking it once with a single cursor and a line counter. parse()
 * drops a leading byte order mark and hands the rest to a Parser. Its records() reads fields until
 * no separator follows one, then consumes the line end. readField() picks quoted or plain reading
 * from the field's first character. readQuoted() counts the line ends inside quotes, so each
 * record keeps the line it began on and each error names the right line. separatorOf() only looks
 * at the first line, so a caller picks the separator before calling parse().
 */
#include "provision/records/CsvReader.h"

namespace krn::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Walks the text one field at a time; `m_at` is always at the start of a field.
class Parser {
public:
    Parser(std::string_view text, char separator)
        : m_text(text)
        , m_separator(separator) {}

    std::optional<std::vector<CsvRecord>> records(std::string& error) {
        std::vector<CsvRecord> records;
        while (m_at < m_text.size()) {
            // The line is taken before any field is read, so a record whose quoted field spans
            // lines keeps the line it started on.
            CsvRecord record{m_line, {}};
            // Set by any quoted field of the record; it only serves to tell a line holding ""
            // apart from a blank line.
            bool quoted = false;
            for (bool more = true; more;) {
                std::string field;
                if (!readField(field, quoted, error)) {
                    return std::nullopt;
                }
                record.fields.push_back(std::move(field));
                // A trailing separator makes the loop read one more, empty field: "a,b," gives
                // three fields.
                more = m_at < m_text.size() && m_text[m_at] == m_separator;
                if (more) {
                    ++m_at;
                }
            }
            skipLineEnd();
            // A blank line reads as one empty unquoted field and is dropped, while a line holding
            // only "" stays as a record with one empty field.
            const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !quoted;
            if (!blank) {
                records.push_back(std::move(record));
            }
        }
        return records;
    }

private:
    bool readField(std::string& field, bool& quoted, std::string& error) {
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            quoted = true;
            return readQuoted(field, error);
        }
        while (m_at < m_text.size() && !atFieldEnd()) {
            if (m_text[m_at] == '"') {
                error = "line " + std::to_string(m_line) + ": a quote inside an unquoted field";
                return false;
            }
            field += m_text[m_at++];
        }
        return true;
    }

    bool readQuoted(std::string& field, std::string& error) {
        // m_line moves on past the line ends inside the quotes, so an unclosed quote is reported
        // at the line where it opened.
        const std::size_t opened = m_line;
        ++m_at;
        for (;;) {
            if (m_at >= m_text.size()) {
                error = "line " + std::to_string(opened) + ": a quoted field is never closed";
                return false;
            }
            const char c = m_text[m_at++];
            // A doubled quote inside quotes stands for one quote: "a""b" reads as a"b.
            if (c == '"' && m_at < m_text.size() && m_text[m_at] == '"') {
                field += '"';
                ++m_at;
            } else if (c == '"') {
                break;
            } else {
                // A \r inside quotes is kept in the field as it is; only \n counts as a new line.
                m_line += c == '\n' ? 1 : 0;
                field += c;
            }
        }
        // A closing quote at the very end of the text is accepted; anywhere else only a separator
        // or a line end may follow it.
        if (m_at < m_text.size() && !atFieldEnd()) {
            error = "line " + std::to_string(m_line) + ": text after a closing quote";
            return false;
        }
        return true;
    }

    [[nodiscard]] bool atFieldEnd() const {
        const std::string_view rest = m_text.substr(m_at);
        // A lone \r is no field end, so in an unquoted field "a\rb" it stays part of the value.
        return rest.starts_with(m_separator) || rest.starts_with('\n') || rest.starts_with("\r\n");
    }

    void skipLineEnd() {
        if (m_text.substr(m_at).starts_with("\r\n")) {
            m_at += 2;
        } else if (m_text.substr(m_at).starts_with('\n')) {
            m_at += 1;
        } else {
            return;
        }
        ++m_line;
    }

    std::string_view m_text;
    char m_separator;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
};

} // namespace

std::optional<std::vector<CsvRecord>> CsvReader::parse(std::string_view text, std::string& error,
                                                       char separator) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return Parser(text, separator).records(error);
}

char CsvReader::separatorOf(std::string_view text) {
    // Without any \n, find() returns npos and the whole text counts as the first line.
    const std::string_view header = text.substr(0, text.find('\n'));
    return header.find(';') != std::string_view::npos && header.find(',') == std::string_view::npos
               ? ';'
               : ',';
}

} // namespace krn::cli
