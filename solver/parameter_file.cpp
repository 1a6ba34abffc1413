/*
 * Turns the text of a parameter file into a checked ModelDefinition, or throws a SolverError that
 * names the place. Reading goes line by line: a line is cut into tokens and its keyword fills part
 * of the definition at once. Whatever depends on other statements, such as field names and
 * covariance sizes, is put aside with its line number. When the input ends, a final stage resolves
 * these leftovers in a fixed order, so statements may come in any order in the file. Two small
 * lookups on the finished definition stand beside the parser.
 */
#include "solver/parameter_file.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

namespace quellin::solver {

// Gives the zero-based position in FIELDS, or -1 for an unknown name, which check_fields depends
// on. The comparison is case-sensitive, unlike that of keywords.
int ModelDefinition::field_index(const std::string &name) const
{
    auto it = std::find(fields.begin(), fields.end(), name);
    return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

bool ModelDefinition::fitted_in(const FixedFactor &f, int trait_index) const
{
    // An empty list means the factor is fitted in every trait, which is what FIXED without TRAITS
    // produces.
    if (f.traits.empty())
        return true;
    // trait_index counts from 0 while f.traits holds the numbers written in the file, which start
    // at 1, so index 0 is looked up as number 1. The index must be in range; it is not checked.
    int number = traits[static_cast<size_t>(trait_index)].number;
    return std::find(f.traits.begin(), f.traits.end(), number) != f.traits.end();
}

namespace {

// Changes ASCII letters only, independent of the locale; other bytes pass through as they are.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A line that starts like a number continues the COVARIANCE statement before it.
bool starts_like_number(std::string_view token)
{
    // The token must not be empty; parse() has skipped lines without tokens before it asks.
    const char c = token.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Numbers of one COVARIANCE statement, collected over as many lines as they take. They become a
// matrix only in assign_covariances, because the number of traits may still be unknown when they
// are read.
struct PendingCovariance {
    std::string name;
    std::vector<double> values;
    long line = 0;
};

// A field name as a statement used it, with the statement's line.
struct FieldUse {
    std::string field;
    // The keyword that used the field. It appears in messages and lets check_fields pick out the
    // random effects.
    std::string role;
    long line = 0;
};

// Holds the state of one parse. The statement methods work on tok_, the tokens of the current
// line, and finish() runs once after the last line.
class ParameterParser {
public:
    ParameterParser(std::istream &in, const std::string &name) : reader_(in, name) {}

    ModelDefinition parse()
    {
        std::string_view line;
        while (reader_.next(line)) {
            size_t hash = line.find('#');
            // A comment may start anywhere in a line. A line holding nothing else has no tokens
            // and is skipped, so it does not end a running COVARIANCE.
            if (hash != std::string_view::npos)
                line = line.substr(0, hash);
            split_whitespace(line, tok_);
            if (tok_.empty())
                continue;
            if (starts_like_number(tok_[0])) {
                if (!in_covariance_)
                    reader_.fail("'" + std::string(tok_[0]) + "' where a keyword is expected");
                numbers_from(0, covariances_.back());
                continue;
            }
            // Any keyword ends the running matrix; statement() sets the flag again if the keyword
            // is COVARIANCE.
            in_covariance_ = false;
            statement(upper(tok_[0]));
        }
        finish();
        // The result is moved out of the member, so a parser can be used for one parse only.
        return std::move(definition_);
    }

private:
    // For checks made after reading has moved on: the line is the one stored with the statement,
    // not the reader's current one.
    [[noreturn]] void fail_at(long line, const std::string &what) const
    {
        throw SolverError(reader_.name() + ", line " + std::to_string(line) + ": " + what);
    }

    // For statements that are absent, where there is no line to point to.
    [[noreturn]] void fail(const std::string &what) const { throw SolverError(reader_.name() + ": " + what); }

    void statement(const std::string &key)
    {
        // The three statements that may be repeated are tested first and so never enter seen_. All
        // others are recorded here and fail on their second use.
        if (key != "FIXED" && key != "RANDOM" && key != "COVARIANCE" && !seen_.insert(key).second)
            reader_.fail(key + " is given twice");
        if (key == "PEDIGREE") {
            definition_.pedigree_file = single_arg();
        } else if (key == "DATA") {
            definition_.data_file = single_arg();
        } else if (key == "FIELDS") {
            fields_line();
        } else if (key == "TRAITNUMBER") {
            definition_.trait_field = single_arg();
            use(definition_.trait_field, "TRAITNUMBER");
        } else if (key == "MISSING") {
            definition_.missing_code = number_arg(1);
            no_more_args(2);
        } else if (key == "TRAITS") {
            traits_line();
        } else if (key == "RESPONSE") {
            definition_.response_field = single_arg();
            use(definition_.response_field, "RESPONSE");
        } else if (key == "FIXED") {
            fixed_line();
        } else if (key == "ANIMAL") {
            // Kept apart from random_ so that finish() can put it first, wherever it stands in the
            // file. The fixed name "animal" lets COVARIANCE animal find it whatever its field is
            // called. The covariance stays empty until assign_covariances.
            animal_ = {single_arg(), "animal", RandomKind::Nrm, {}, reader_.line_number()};
            use(animal_->field, "ANIMAL");
        } else if (key == "RANDOM") {
            random_line();
        } else if (key == "COVARIANCE") {
            // The effect name keeps its case, since it is compared with field names later. Numbers
            // may begin on this same line, from the third token, and go on in the lines below.
            covariances_.push_back({text_arg(1), {}, reader_.line_number()});
            numbers_from(2, covariances_.back());
            in_covariance_ = true;
        } else if (key == "SOLVER") {
            solver_line();
        } else if (key == "GENOTYPES") {
            genotypes_line();
        } else if (key == "GENOMIC") {
            genomic_line();
        } else if (key == "RUN") {
            definition_.run_number = static_cast<int>(int_arg(1, 0));
            no_more_args(2);
        } else {
            reader_.fail("unknown keyword '" + std::string(tok_[0]) + "'");
        }
    }

    std::string text_arg(size_t i)
    {
        if (tok_.size() <= i)
            reader_.fail(upper(tok_[0]) + " needs a value");
        return std::string(tok_[i]);
    }

    void no_more_args(size_t count)
    {
        if (tok_.size() > count)
            reader_.fail("unexpected '" + std::string(tok_[count]) + "' after " + upper(tok_[0]));
    }

    std::string single_arg()
    {
        std::string v = text_arg(1);
        no_more_args(2);
        return v;
    }

    int64_t int_arg(size_t i, int64_t min)
    {
        int64_t v = 0;
        // text_arg fails first when the token is absent, so the message can read tok_[i]. The
        // range is tested only once v has been parsed.
        if (!parse_int(text_arg(i), v) || v < min)
            reader_.fail("bad number '" + std::string(tok_[i]) + "': a whole number of at least " +
                         std::to_string(min) + " is needed");
        return v;
    }

    double number_arg(size_t i)
    {
        double v = 0;
        if (!parse_double(text_arg(i), v))
            reader_.fail("bad number '" + std::string(tok_[i]) + "'");
        return v;
    }

    void numbers_from(size_t first, PendingCovariance &c)
    {
        for (size_t i = first; i < tok_.size(); ++i)
            c.values.push_back(number_arg(i));
    }

    // Only notes the name, because FIELDS may come later in the file; check_fields looks it up at
    // the end.
    void use(const std::string &field, const std::string &role)
    {
        uses_.push_back({field, role, reader_.line_number()});
    }

    void fields_line()
    {
        // Called only for its failure when no name follows the keyword.
        text_arg(1);
        std::set<std::string> names;
        for (size_t i = 1; i < tok_.size(); ++i) {
            // field_index returns the first match, so a second field of the same name could never
            // be reached.
            if (!names.insert(std::string(tok_[i])).second)
                reader_.fail("field '" + std::string(tok_[i]) + "' is named twice");
            definition_.fields.emplace_back(tok_[i]);
        }
        fields_line_ = reader_.line_number();
    }

    void traits_line()
    {
        text_arg(1);
        // text_arg(1) has made sure of at least two tokens, so the subtraction leaves the true
        // number of traits.
        if (tok_.size() - 1 > static_cast<size_t>(MAX_TRAITS))
            reader_.fail("at most " + std::to_string(MAX_TRAITS) + " traits can be analysed together");
        // Traits are numbered by position from 1: TRAITS milk fat gives milk number 1 and fat
        // number 2. FIXED refers to these numbers.
        for (size_t i = 1; i < tok_.size(); ++i)
            definition_.traits.push_back({static_cast<int>(i), std::string(tok_[i])});
        traits_line_ = reader_.line_number();
    }

    // FIXED a b c, optionally followed by TRAITS and the trait numbers it is fitted in.
    void fixed_line()
    {
        std::vector<std::string> names;
        std::vector<int> traits;
        bool in_traits = false;
        for (size_t i = 1; i < tok_.size(); ++i) {
            // The word is recognised in any case, so everything before it is a field name and
            // everything after it must be a number of at least 1.
            if (upper(tok_[i]) == "TRAITS")
                in_traits = true;
            else if (in_traits)
                traits.push_back(static_cast<int>(int_arg(i, 1)));
            else
                names.emplace_back(tok_[i]);
        }
        // TRAITS with no numbers must fail here, because an empty list would be taken by fitted_in
        // as all traits.
        if (names.empty() || (in_traits && traits.empty()))
            reader_.fail("FIXED needs field names (and trait numbers after TRAITS)");
        // Each name becomes a factor of its own with a copy of the same trait list: FIXED herd
        // year TRAITS 1 2 gives herd and year, both fitted in traits 1 and 2.
        for (auto &n : names) {
            definition_.fixed.push_back({n, traits, reader_.line_number()});
            use(n, "FIXED");
        }
    }

    void random_line()
    {
        text_arg(1);
        for (size_t i = 1; i < tok_.size(); ++i) {
            const std::string field(tok_[i]);
            // Field and name are the same here, and the covariance is left empty for
            // assign_covariances to fill.
            random_.push_back({field, field, RandomKind::Identity, {}, reader_.line_number()});
            use(field, "RANDOM");
        }
    }

    // SOLVER TOLERANCE x MAXITER n THREADS n, in any order, each optional.
    void solver_line()
    {
        // Tokens are taken in pairs of setting and value. A setting without its value fails in the
        // argument reader, and SOLVER alone changes nothing.
        for (size_t i = 1; i < tok_.size(); i += 2) {
            const std::string key = upper(tok_[i]);
            if (key == "TOLERANCE") {
                definition_.tolerance = number_arg(i + 1);
                if (definition_.tolerance <= 0)
                    reader_.fail("TOLERANCE must be positive");
            } else if (key == "MAXITER") {
                definition_.max_iterations = static_cast<int>(int_arg(i + 1, 1));
            } else if (key == "THREADS") {
                // Zero is allowed; effective_threads reads it as every core.
                definition_.threads = static_cast<int>(int_arg(i + 1, 0));
            } else {
                reader_.fail("unknown SOLVER setting '" + std::string(tok_[i]) + "'");
            }
        }
    }

    // GENOTYPES file [MAP file]
    void genotypes_line()
    {
        GenomicOptions &g = definition_.genomic;
        g.genotype_file = text_arg(1);
        g.line = reader_.line_number();
        if (tok_.size() > 2) {
            // The third token has to be MAP; a MAP without a file after it then fails in text_arg.
            if (upper(tok_[2]) != "MAP")
                reader_.fail("unexpected '" + std::string(tok_[2]) + "' after GENOTYPES file (MAP file may follow)");
            g.map_file = text_arg(3);
            no_more_args(4);
        }
    }

    // GENOMIC key value ..., each optional: how G is formed and what the quality control keeps.
    void genomic_line()
    {
        GenomicOptions &g = definition_.genomic;
        // Doubles as the mark that GENOMIC was given: finish() takes a nonzero value to mean that
        // GENOTYPES is required.
        genomic_line_ = reader_.line_number();
        text_arg(1);
        // Reads a proportion, both ends included, so 0.05 is accepted and 5 is not. The token
        // before the value is the setting's name, used in the message.
        auto share = [&](size_t i) {
            const double v = number_arg(i);
            if (v < 0 || v > 1)
                reader_.fail(upper(tok_[i - 1]) + " must lie between 0 and 1");
            return v;
        };
        for (size_t i = 1; i < tok_.size(); i += 2) {
            const std::string key = upper(tok_[i]);
            if (key == "BLEND") {
                g.blend = share(i + 1);
            } else if (key == "TUNE") {
                const std::string v = upper(text_arg(i + 1));
                if (v != "ON" && v != "OFF")
                    reader_.fail("TUNE is ON or OFF");
                g.tune = v == "ON";
            } else if (key == "ANIMALCALL") {
                g.qc.min_animal_call = share(i + 1);
            } else if (key == "SNPCALL") {
                g.qc.min_snp_call = share(i + 1);
            } else if (key == "MAF") {
                g.qc.min_maf = share(i + 1);
            } else if (key == "CONFLICTS") {
                g.qc.max_conflicts = share(i + 1);
            } else if (key == "DUPLICATES") {
                g.qc.duplicate_agreement = share(i + 1);
            } else {
                reader_.fail("unknown GENOMIC setting '" + std::string(tok_[i]) + "'");
            }
        }
    }

    // Accepts either the lower triangle row by row or the full matrix, told apart by the count
    // alone: for q = 3 that is 6 or 9 numbers. Needs the final number of traits, so it runs after
    // check_traits.
    Eigen::MatrixXd to_matrix(const PendingCovariance &c, int q) const
    {
        size_t n = static_cast<size_t>(q);
        Eigen::MatrixXd m(q, q);
        // With q = 2 the numbers 4 1 3 fill (0,0) = 4, then (1,0) and (0,1) = 1, then (1,1) = 3. A
        // single trait also comes this way, with its one number.
        if (c.values.size() == n * (n + 1) / 2) {
            size_t k = 0;
            for (int i = 0; i < q; ++i)
                for (int j = 0; j <= i; ++j)
                    m(i, j) = m(j, i) = c.values[k++];
        } else if (c.values.size() == n * n && q > 1) {
            for (int i = 0; i < q; ++i)
                for (int j = 0; j < q; ++j)
                    m(i, j) = c.values[static_cast<size_t>(i * q + j)];
            // The tolerance is relative to the norm of the whole matrix, not to each pair, so
            // rounding in the written numbers' last digits is judged on that scale.
            if (!m.isApprox(m.transpose(), 1e-12))
                fail_at(c.line, "covariance matrix '" + c.name + "' is not symmetric");
        } else {
            const size_t need = n * (n + 1) / 2;
            fail_at(c.line, "covariance matrix '" + c.name + "' needs " + std::to_string(need) +
                                (need == 1 ? " number" : " numbers") + " (lower triangle of " + std::to_string(q) +
                                (q == 1 ? " trait" : " traits") + "), found " + std::to_string(c.values.size()));
        }
        // The factor is used only as a test and then dropped. It reads the lower triangle alone,
        // which is why symmetry is checked before. A singular matrix fails too: 1 1 1 for two
        // traits leaves a second pivot of 1 - 1 = 0.
        Eigen::LLT<Eigen::MatrixXd> llt(m);
        if (llt.info() != Eigen::Success)
            fail_at(c.line, "covariance matrix '" + c.name + "' is not positive definite");
        return m;
    }

    void check_fields()
    {
        if (definition_.data_file.empty())
            fail("DATA is missing");
        if (definition_.fields.empty())
            fail("FIELDS is missing");
        if (definition_.response_field.empty())
            fail("RESPONSE is missing");
        for (const FieldUse &u : uses_)
            if (definition_.field_index(u.field) < 0)
                fail_at(u.line, "unknown field '" + u.field + "' in " + u.role + ": not among the FIELDS (line " +
                                    std::to_string(fields_line_) + ")");
        // A field can be random only once, be it through ANIMAL or RANDOM. FIXED uses are left
        // out, so the same field may be fixed as well as random.
        std::set<std::string> random_fields;
        for (const FieldUse &u : uses_)
            if ((u.role == "ANIMAL" || u.role == "RANDOM") && !random_fields.insert(u.field).second)
                fail_at(u.line, "field '" + u.field + "' is already a random effect");
    }

    void check_traits()
    {
        // Without TRAITS the model has one trait, number 1, named after the response. check_fields
        // has already made sure that the response is there.
        if (definition_.traits.empty())
            definition_.traits.push_back({1, definition_.response_field});
        if (definition_.trait_count() > 1 && definition_.trait_field.empty())
            fail_at(traits_line_, "several traits need TRAITNUMBER (the stacked data form)");
        // Only the upper bound is left to test, as int_arg refused numbers below 1 when FIXED was
        // read.
        const int q = definition_.trait_count();
        for (const FixedFactor &f : definition_.fixed)
            for (int t : f.traits)
                if (t > q)
                    fail_at(f.line, "trait number " + std::to_string(t) + " of FIXED " + f.field +
                                        " is out of range (traits 1 to " + std::to_string(q) + ")");
    }

    // Needs definition_.random complete and the number of traits settled, so finish() calls it
    // last.
    void assign_covariances()
    {
        const int q = definition_.trait_count();
        bool have_residual = false;
        std::set<std::string> given;
        for (const PendingCovariance &c : covariances_) {
            if (!given.insert(c.name).second)
                fail_at(c.line, "COVARIANCE " + c.name + " is given twice");
            // The residual belongs to no random effect, so it is taken out before the search
            // below.
            if (c.name == "residual") {
                definition_.residual = to_matrix(c, q);
                have_residual = true;
                continue;
            }
            // Either the field or the name will do: after ANIMAL id, both COVARIANCE id and
            // COVARIANCE animal find the effect.
            auto it = std::find_if(definition_.random.begin(), definition_.random.end(), [&](const RandomFactor &r) {
                return r.field == c.name || r.name == c.name;
            });
            if (it == definition_.random.end())
                fail_at(c.line, "COVARIANCE '" + c.name + "' names no effect of the model (animal, residual or a "
                                                          "RANDOM field)");
            it->covariance = to_matrix(c, q);
        }
        if (!have_residual)
            fail("COVARIANCE residual is missing");
        // There is at least one trait by now, so size 0 can only mean that no statement filled
        // this matrix.
        for (const RandomFactor &r : definition_.random)
            if (r.covariance.size() == 0)
                fail("COVARIANCE " + r.name + " is missing");
    }

    // The order matters: check_traits may name a trait after the response checked just before, and
    // assign_covariances needs both the trait count and the joined list of random effects.
    void finish()
    {
        check_fields();
        check_traits();
        if (animal_)
            definition_.random.push_back(*animal_);
        definition_.random.insert(definition_.random.end(), random_.begin(), random_.end());
        if (genomic_line_ && !definition_.genomic.enabled())
            fail_at(genomic_line_, "GENOMIC needs GENOTYPES");
        if (definition_.genomic.enabled() && !animal_)
            fail_at(definition_.genomic.line, "GENOTYPES needs the ANIMAL effect");
        if (animal_ && definition_.pedigree_file.empty())
            fail("PEDIGREE is missing (needed by the ANIMAL effect)");
        // Counted after joining, so the ANIMAL effect is included in the limit.
        if (definition_.fixed.size() + definition_.random.size() > static_cast<size_t>(MAX_EFFECTS))
            fail("at most " + std::to_string(MAX_EFFECTS) + " fixed and random effects can be fitted");
        assign_covariances();
    }

    LineReader reader_;
    // Views into the text of the current line, refilled for each line; whatever must outlast the
    // statement is copied into strings.
    std::vector<std::string_view> tok_;
    ModelDefinition definition_;
    std::optional<RandomFactor> animal_;
    std::vector<RandomFactor> random_;
    std::vector<PendingCovariance> covariances_;
    std::vector<FieldUse> uses_;
    std::set<std::string> seen_;
    bool in_covariance_ = false;
    long fields_line_ = 0;
    long traits_line_ = 0;
    long genomic_line_ = 0;
};

} // namespace

ModelDefinition parse_parameter_file(std::istream &in, const std::string &name)
{
    return ParameterParser(in, name).parse();
}

ModelDefinition read_parameter_file(const std::string &path)
{
    // Binary mode keeps line endings untranslated, so the reader receives the bytes as they are in
    // the file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SolverError("parameter file not found or not readable: " + path);
    return parse_parameter_file(in, path);
}

} // namespace quellin::solver
