/*
 * Compiles a filter expression into a tree once, then tests rows against that tree. Parser first
 * lexes the whole text into tokens that end with an End token. It then descends by precedence: OR
 * binds loosest, then AND, then NOT, then parentheses, with a comparison or an IS [NOT] NULL test
 * at the leaves. Column names are resolved to row positions and literals are converted to their
 * column's category during parsing, so CompiledFilter::Node::eval only indexes the row and
 * compares. The first error message stops the parse and is what compile returns.
 */
#include "dataset/filter.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include "base/text.hpp"

namespace tavo {

namespace {

// One kind per token. And, Or, Not, Is, Null, True and False come from bare words in any case, and
// Ident covers both other bare words and bracketed names.
enum class Tok { End, LParen, RParen, Op, Text, Number, Ident, And, Or, Not, Is, Null, True, False };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // operator, text literal, identifier
    // Set only for Number tokens, parsed from the token's text.
    double number = 0;
    // Zero-based offset of the token's first character; error messages show it plus one.
    std::size_t pos = 0;
};

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// What a comparison compares, fixed when the filter is compiled.
enum class Category { Text, Number, Null };

using Scalar = std::variant<std::monostate, std::string, double>;

// Only one side is used: when field holds a column position the value comes from the row,
// otherwise constant is compared as stored.
struct Operand {
    std::optional<std::size_t> field;  // a column, else the constant below
    Scalar constant;
};

// Text, blob and other columns compare as strings; every remaining type, booleans and dates
// included, compares as a double, so for instance an integer column and a date column may be
// compared with each other.
Category categoryOf(FieldType t) {
    switch (t) {
        case FieldType::String:
        case FieldType::Blob:
        case FieldType::Other:
            return Category::Text;
        default:
            return Category::Number;
    }
}

// Maps a row value onto the three kinds eval compares. Null stays null, integers and booleans
// become doubles (true is 1.0), and any alternative not listed goes through toDayFraction, the
// same conversion date literals get.
Scalar scalarOf(const FieldValue& v) {
    return std::visit(
        [](const auto& x) -> Scalar {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return std::monostate{};
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, std::int64_t>) return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, double>) return x;
            else if constexpr (std::is_same_v<T, bool>) return x ? 1.0 : 0.0;
            else return toDayFraction(x);
        },
        v);
}

// "dd/mm/yyyy" with an optional " hh:nn[:ss]", the way people write dates in a filter.
std::optional<double> parseFilterDate(std::string_view s) {
    // Start at zero so a value with no time part converts as hour, minute and second zero.
    int d = 0, m = 0, y = 0, hh = 0, nn = 0, ss = 0;
    char tail = 0;
    const std::string t = trim(s);
    // sscanf returns the count of converted fields: 3 is a date alone, 5 adds hh:nn and 6 adds
    // seconds. A count of 4 is an hour without minutes and 7 means a character followed the
    // seconds, so both are refused, as is a count below three or an impossible day or time.
    const int n = std::sscanf(t.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &d, &m, &y, &hh, &nn, &ss, &tail);
    if (n < 3 || n == 4 || n == 7 || !isValidDate(y, m, d) || hh > 23 || nn > 59 || ss > 59) return std::nullopt;
    DateTime dt;
    dt.year = y;
    dt.month = m;
    dt.day = d;
    dt.hour = hh;
    dt.minute = nn;
    dt.second = ss;
    return toDayFraction(dt);
}

}  // namespace

// One tree node. And and Or use both children, Not only a, IsNull only left, Compare both
// operands, and Constant the flag below; children are owned through unique_ptr.
struct CompiledFilter::Node {
    enum class Kind { And, Or, Not, Compare, IsNull, Constant } kind = Kind::Constant;
    std::unique_ptr<Node> a, b;
    CmpOp op = CmpOp::Eq;
    Operand left, right;
    bool prefix = false;  // "=" / "<>" with a text ending in "*"
    bool negate = false;  // IS NOT NULL
    bool constant = false;

    // Row values are read at the column positions resolved at compile time, so the row must follow
    // the layout of the data set the filter was compiled against.
    bool eval(const std::vector<FieldValue>& row) const {
        switch (kind) {
            // && and || short-circuit, so b is not evaluated once a decides the result.
            case Kind::And: return a->eval(row) && b->eval(row);
            case Kind::Or: return a->eval(row) || b->eval(row);
            case Kind::Not: return !a->eval(row);
            case Kind::Constant: return constant;
            case Kind::IsNull: {
                const bool isNull = std::holds_alternative<std::monostate>(row[*left.field]);
                return negate ? !isNull : isNull;
            }
            case Kind::Compare: break;
        }
        const Scalar l = left.field ? scalarOf(row[*left.field]) : left.constant;
        const Scalar r = right.field ? scalarOf(row[*right.field]) : right.constant;
        // A null on either side makes every comparison false, <> included; only IsNull tests for
        // null.
        if (std::holds_alternative<std::monostate>(l) || std::holds_alternative<std::monostate>(r)) return false;
        int c = 0;
        // The compile-time checks leave both sides of one kind, so a string on the left means a
        // string on the right; otherwise both are doubles.
        if (const auto* ls = std::get_if<std::string>(&l)) {
            const auto& rs = std::get<std::string>(r);
            if (prefix) {
                // The stem drops the trailing "*". With 'Ab*', "Abc" and "Ab" match "=" while "Xb"
                // matches "<>"; a pattern of "*" alone matches every non-null text.
                const std::string_view stem = std::string_view(rs).substr(0, rs.size() - 1);
                const bool starts = std::string_view(*ls).substr(0, stem.size()) == stem;
                return op == CmpOp::Eq ? starts : !starts;
            }
            // Lexicographic comparison by std::string::compare, so case matters.
            c = ls->compare(rs);
        } else {
            const double ld = std::get<double>(l), rd = std::get<double>(r);
            c = ld < rd ? -1 : (ld > rd ? 1 : 0);
        }
        switch (op) {
            case CmpOp::Eq: return c == 0;
            case CmpOp::Ne: return c != 0;
            case CmpOp::Lt: return c < 0;
            case CmpOp::Gt: return c > 0;
            case CmpOp::Le: return c <= 0;
            case CmpOp::Ge: return c >= 0;
        }
        return false;
    }
};

namespace {

class Parser {
public:
    // Holds a view of text and a reference to ds, so both must outlive the parser; compile keeps
    // the parser on its own stack.
    Parser(std::string_view text, const ClientDataSet& ds) : s_(text), ds_(ds) {}

    // Lexing must succeed first, because peek and take rely on the End token. A null tree always
    // comes with error_ set, which is why error_ is checked rather than the pointer; tokens left
    // over after a full expression, as in "a = 1 b", are an error too.
    Expected<std::unique_ptr<CompiledFilter::Node>> parse() {
        auto t = lex();
        if (!t) return unexpected(t.error());
        auto n = parseOr();
        if (!error_.empty()) return unexpected(error_);
        if (peek().kind != Tok::End) return fail("unexpected \"" + describe(peek()) + "\"", peek().pos);
        return n;
    }

private:
    using NodePtr = std::unique_ptr<CompiledFilter::Node>;
    using Kind = CompiledFilter::Node::Kind;

    // Only the first failure is recorded; calls that fail afterwards while unwinding return that
    // same message. Positions are shown one-based.
    Unexpected<Error> fail(const std::string& what, std::size_t pos) {
        if (error_.empty())
            error_ = "Filter expression error: " + what + " at position " + std::to_string(pos + 1) + " in \"" +
                     std::string(s_) + "\"";
        return unexpected(error_);
    }

    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Tok::End: return "end of expression";
            case Tok::LParen: return "(";
            case Tok::RParen: return ")";
            case Tok::Text: return "'" + t.text + "'";
            default: return t.text;
        }
    }

    // Tokenises the whole text up front and always ends toks_ with exactly one End token, placed
    // after any trailing whitespace.
    Expected<void> lex() {
        std::size_t i = 0;
        while (true) {
            while (i < s_.size() && static_cast<unsigned char>(s_[i]) <= ' ') ++i;
            Token t;
            t.pos = i;
            if (i >= s_.size()) {
                toks_.push_back(t);
                return {};
            }
            const char c = s_[i];
            if (c == '(' || c == ')') {
                t.kind = c == '(' ? Tok::LParen : Tok::RParen;
                ++i;
            } else if (c == '=' || c == '<' || c == '>') {
                t.kind = Tok::Op;
                t.text = c;
                ++i;
                // Only "<>", "<=" and ">=" join into one token; "=<" lexes as "=" then "<".
                if (i < s_.size() && ((c == '<' && (s_[i] == '>' || s_[i] == '=')) || (c == '>' && s_[i] == '=')))
                    t.text += s_[i++];
            } else if (c == '\'') {
                t.kind = Tok::Text;
                ++i;
                bool closed = false;
                while (i < s_.size()) {
                    if (s_[i] == '\'') {
                        // Two quotes inside quoted text stand for one quote: 'it''s' yields it's.
                        if (i + 1 < s_.size() && s_[i + 1] == '\'') {
                            t.text += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    t.text += s_[i++];
                }
                if (!closed) return fail("unterminated quoted text", t.pos);
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                       (c == '-' && i + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i + 1])))) {
                // A number starts with a digit, a dot, or a minus directly before a digit, and
                // runs over digits and dots.
                std::size_t j = i + 1;
                while (j < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[j])) || s_[j] == '.')) ++j;
                t.kind = Tok::Number;
                t.text = std::string(s_.substr(i, j - i));
                auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.number);
                // from_chars must consume the whole run, so "1.2.3" or a lone "." is a bad number.
                if (ec != std::errc() || p != t.text.data() + t.text.size()) return fail("bad number " + t.text, i);
                i = j;
            } else if (c == '[') {
                // A bracketed name runs to the next "]" and may hold spaces or keywords: "[Order
                // Date]" names the column Order Date.
                const auto close = s_.find(']', i);
                if (close == std::string_view::npos) return fail("unterminated [column name]", i);
                t.kind = Tok::Ident;
                t.text = std::string(s_.substr(i + 1, close - i - 1));
                i = close + 1;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                std::size_t j = i + 1;
                while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
                t.text = std::string(s_.substr(i, j - i));
                // Keywords are matched case-insensitively; the token keeps the spelling as
                // written, for messages.
                const std::string up = upperAscii(t.text);
                t.kind = up == "AND" ? Tok::And
                         : up == "OR" ? Tok::Or
                         : up == "NOT" ? Tok::Not
                         : up == "IS" ? Tok::Is
                         : up == "NULL" ? Tok::Null
                         : up == "TRUE" ? Tok::True
                         : up == "FALSE" ? Tok::False
                                         : Tok::Ident;
                i = j;
            } else {
                return fail(std::string("unexpected character \"") + c + "\"", i);
            }
            toks_.push_back(std::move(t));
        }
    }

    const Token& peek() const { return toks_[pos_]; }
    // Advances past every token except the last, so repeated takes at the end keep returning End
    // and peek never reads past toks_.
    Token take() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }

    // Parsing, evaluating and freeing all recurse over the tree; a hostile
    // expression must not run the stack out. Far above any real filter.
    static constexpr int kMaxNesting = 200;
    // AND and OR chains are built in a loop but form a left-leaning tree whose depth grows by one
    // per operator, so evaluating or freeing them recurses that deep. This cap on AND, OR and NOT
    // nodes bounds that depth.
    static constexpr int kMaxOperators = 1000;

    // Also builds NOT nodes, with b null. Records the error and returns null once the count passes
    // kMaxOperators, that is, on the 1001st operator.
    NodePtr binary(Kind k, NodePtr a, NodePtr b) {
        if (++operators_ > kMaxOperators) {
            fail("more than " + std::to_string(kMaxOperators) + " operators", peek().pos);
            return nullptr;
        }
        auto n = std::make_unique<CompiledFilter::Node>();
        n->kind = k;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // Loops rather than recursing and folds to the left, so a OR b OR c becomes (a OR b) OR c. A
    // null left ends the loop, so the null and its recorded error pass up.
    NodePtr parseOr() {
        auto left = parseAnd();
        while (left && peek().kind == Tok::Or) {
            take();
            auto right = parseAnd();
            if (!right) return nullptr;
            left = binary(Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    // Same shape as parseOr one level down, which is what makes AND bind tighter: a OR b AND c
    // groups as a OR (b AND c).
    NodePtr parseAnd() {
        auto left = parseNot();
        while (left && peek().kind == Tok::And) {
            take();
            auto right = parseNot();
            if (!right) return nullptr;
            left = binary(Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    // Entered for every "(" and NOT; undone on every way out.
    struct Nesting {
        explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
        ~Nesting() { --depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& depth_;
    };
    // Called after the Nesting guard has already counted the current level, so the 201st nested
    // "(" or NOT is the first one refused.
    bool tooDeep() {
        if (depth_ <= kMaxNesting) return false;
        fail("parentheses or NOT nested more than " + std::to_string(kMaxNesting) + " deep", peek().pos);
        return true;
    }

    // NOT takes only the next NOT-level operand, so NOT a = 1 AND b = 2 negates just the first
    // comparison, and NOT NOT x nests twice.
    NodePtr parseNot() {
        if (peek().kind == Tok::Not) {
            take();
            const Nesting nesting(depth_);
            if (tooDeep()) return nullptr;
            auto inner = parseNot();
            if (!inner) return nullptr;
            return binary(Kind::Not, std::move(inner), nullptr);
        }
        return parsePrimary();
    }

    // Parentheses restart at the OR level, and the closing ")" must follow directly; otherwise the
    // token found there is named in the error.
    NodePtr parsePrimary() {
        if (peek().kind == Tok::LParen) {
            take();
            const Nesting nesting(depth_);
            if (tooDeep()) return nullptr;
            auto inner = parseOr();
            if (!inner) return nullptr;
            if (peek().kind != Tok::RParen) {
                fail("\")\" expected, found \"" + describe(peek()) + "\"", peek().pos);
                return nullptr;
            }
            take();
            return inner;
        }
        return parseComparison();
    }

    // A parsed operand plus what the type check needs: the column's type, set only for column
    // operands, and the token for error positions.
    struct Side {
        Operand operand;
        std::optional<FieldType> fieldType;
        Token token;
    };

    // TRUE and FALSE become 1.0 and 0.0, the same values scalarOf gives boolean columns. Unknown
    // column names fail here, at compile time, not when rows are tested.
    std::optional<Side> parseOperand() {
        Token t = take();
        Side s;
        s.token = t;
        switch (t.kind) {
            case Tok::Ident: {
                auto idx = ds_.fieldIndex(t.text);
                if (!idx) {
                    fail("Field '" + t.text + "' not found", t.pos);
                    return std::nullopt;
                }
                s.operand.field = *idx;
                s.fieldType = ds_.fields()[*idx].type;
                return s;
            }
            case Tok::Text: s.operand.constant = t.text; return s;
            case Tok::Number: s.operand.constant = t.number; return s;
            case Tok::True: s.operand.constant = 1.0; return s;
            case Tok::False: s.operand.constant = 0.0; return s;
            default:
                fail("a column, quoted text or number expected, found \"" + describe(t) + "\"", t.pos);
                return std::nullopt;
        }
    }

    // Converts a literal to the category of the column it meets.
    bool coerce(Side& lit, FieldType columnType) {
        // A text literal facing a non-text column is parsed by that column's type. Date, time and
        // datetime columns take the dd/mm/yyyy form, boolean columns only true or false in any
        // case, and the rest a whole number text after trimming. So '12' against an integer column
        // becomes 12.0, while '12a' or '' fails; numeric literals pass unchanged against non-text
        // columns.
        const Category want = categoryOf(columnType);
        if (const auto* txt = std::get_if<std::string>(&lit.operand.constant)) {
            if (want == Category::Text) return true;
            std::optional<double> v;
            if (columnType == FieldType::Date || columnType == FieldType::Time || columnType == FieldType::DateTime)
                v = parseFilterDate(*txt);
            else if (columnType == FieldType::Boolean)
                v = equalsIgnoreCaseAscii(*txt, "true") ? std::optional(1.0)
                    : equalsIgnoreCaseAscii(*txt, "false") ? std::optional(0.0) : std::nullopt;
            else {
                double d = 0;
                const std::string t = trim(*txt);
                auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
                if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) v = d;
            }
            if (!v) {
                fail("'" + *txt + "' is not a valid value for this column", lit.token.pos);
                return false;
            }
            lit.operand.constant = *v;
            return true;
        }
        if (want == Category::Text) {
            fail("a number cannot be compared with a text column", lit.token.pos);
            return false;
        }
        return true;
    }

    // With two columns, their categories must match. With one column, the literal is coerced to it
    // on whichever side it stands. With two literals, both must be text or both numbers, so 'a' <
    // 'b' and 1 < 2 compile but 'a' = 1 does not.
    NodePtr parseComparison() {
        auto left = parseOperand();
        if (!left) return nullptr;
        if (peek().kind == Tok::Is) {
            take();
            bool negate = false;
            if (peek().kind == Tok::Not) {
                take();
                negate = true;
            }
            if (peek().kind != Tok::Null) {
                fail("NULL expected after IS", peek().pos);
                return nullptr;
            }
            take();
            // A literal before IS NULL is refused only after the whole test has been read, and the
            // message points at the literal.
            if (!left->operand.field) {
                fail("IS NULL needs a column", left->token.pos);
                return nullptr;
            }
            auto n = std::make_unique<CompiledFilter::Node>();
            n->kind = Kind::IsNull;
            n->left = left->operand;
            n->negate = negate;
            return n;
        }
        const Token opTok = take();
        if (opTok.kind != Tok::Op) {
            fail("a comparison operator expected, found \"" + describe(opTok) + "\"", opTok.pos);
            return nullptr;
        }
        auto right = parseOperand();
        if (!right) return nullptr;

        auto n = std::make_unique<CompiledFilter::Node>();
        n->kind = Kind::Compare;
        const std::string& o = opTok.text;
        // The lexer forms only these six texts, so anything that is not one of the first five is
        // ">=".
        n->op = o == "=" ? CmpOp::Eq : o == "<>" ? CmpOp::Ne : o == "<" ? CmpOp::Lt
                : o == ">" ? CmpOp::Gt : o == "<=" ? CmpOp::Le : CmpOp::Ge;
        if (left->fieldType && right->fieldType) {
            if (categoryOf(*left->fieldType) != categoryOf(*right->fieldType)) {
                fail("columns of different kinds compared", opTok.pos);
                return nullptr;
            }
        } else if (left->fieldType) {
            if (!coerce(*right, *left->fieldType)) return nullptr;
        } else if (right->fieldType) {
            if (!coerce(*left, *right->fieldType)) return nullptr;
        } else if (left->operand.constant.index() != right->operand.constant.index()) {
            fail("a text compared with a number", opTok.pos);
            return nullptr;
        }
        // A prefix pattern is the text on the right of "=" or "<>" ending in "*".
        if ((n->op == CmpOp::Eq || n->op == CmpOp::Ne) && !right->operand.field) {
            const auto* txt = std::get_if<std::string>(&right->operand.constant);
            n->prefix = txt && !txt->empty() && txt->back() == '*';
        }
        n->left = left->operand;
        n->right = right->operand;
        return n;
    }

    std::string_view s_;
    const ClientDataSet& ds_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    std::string error_;
    int depth_ = 0;
    int operators_ = 0;
};

}  // namespace

// Defined here, where Node is complete, because unique_ptr needs the full type to destroy or
// replace what it owns.
CompiledFilter::CompiledFilter(CompiledFilter&&) noexcept = default;
CompiledFilter& CompiledFilter::operator=(CompiledFilter&&) noexcept = default;
CompiledFilter::~CompiledFilter() = default;

// On success root_ is not null, since parse returns a tree only when no error was recorded.
Expected<CompiledFilter> CompiledFilter::compile(std::string_view expression, const ClientDataSet& ds) {
    Parser p(expression, ds);
    auto root = p.parse();
    if (!root) return unexpected(root.error());
    CompiledFilter f;
    f.root_ = std::move(*root);
    return f;
}

// A filter with no tree, as after being moved from, accepts every row.
bool CompiledFilter::matches(const std::vector<FieldValue>& row) const { return !root_ || root_->eval(row); }

}  // namespace tavo
