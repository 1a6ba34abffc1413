#include "solver/parameter_file.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace quellin::solver {

int ModelSpec::field_index(const std::string &name) const
{
    auto it = std::find(fields.begin(), fields.end(), name);
    return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

bool ModelSpec::fitted_in(const FixedFactor &f, int trait_index) const
{
    if (f.traits.empty())
        return true;
    int number = traits[static_cast<size_t>(trait_index)].number;
    return std::find(f.traits.begin(), f.traits.end(), number) != f.traits.end();
}

namespace {

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

struct PendingCovariance {
    std::string name;
    std::vector<double> values;
    long line = 0;
};

class ParameterParser {
public:
    ParameterParser(std::istream &in, const std::string &name) : reader_(in, name) {}

    ModelSpec parse()
    {
        std::string_view line;
        while (next_tokens(line)) {
            std::string key = upper(tok_[0]);
            if (key == "RUN")
                spec_.run_number = static_cast<int>(int_arg(1, 0));
            else if (key == "ANALYSIS")
                analysis();
            else if (key == "PEDIGREE")
                spec_.pedigree_file = text_arg(1);
            else if (key == "DATA")
                data_block();
            else if (key == "MODEL")
                model_block();
            else if (key == "COVARIANCE")
                covariance_block();
            else if (key == "SOLVER")
                solver_block();
            else
                reader_.fail("unknown keyword '" + std::string(tok_[0]) + "'");
        }
        finish();
        return std::move(spec_);
    }

private:
    bool next_tokens(std::string_view &line)
    {
        while (reader_.next(line)) {
            size_t hash = line.find('#');
            if (hash != std::string_view::npos)
                line = line.substr(0, hash);
            split_whitespace(line, tok_);
            if (!tok_.empty())
                return true;
        }
        return false;
    }

    // Lines of a block up to END; false at END.
    bool block_line(const char *block)
    {
        std::string_view line;
        if (!next_tokens(line))
            reader_.fail(std::string("end of file inside the ") + block + " block (END missing)");
        return upper(tok_[0]) != "END";
    }

    std::string text_arg(size_t i)
    {
        if (tok_.size() <= i)
            reader_.fail("'" + std::string(tok_[0]) + "' needs a value");
        return std::string(tok_[i]);
    }

    int64_t int_arg(size_t i, int64_t min)
    {
        int64_t v = 0;
        if (!parse_int(text_arg(i), v) || v < min)
            reader_.fail("'" + std::string(tok_[i]) + "' is not a valid whole number");
        return v;
    }

    double double_arg(size_t i)
    {
        double v = 0;
        if (!parse_double(text_arg(i), v))
            reader_.fail("'" + std::string(tok_[i]) + "' is not a number");
        return v;
    }

    void analysis()
    {
        if (upper(text_arg(1)) != "BLUP")
            reader_.fail("only ANALYSIS BLUP is available: the (co)variance components are "
                         "given in this file, not estimated");
    }

    void data_block()
    {
        spec_.data_file = text_arg(1);
        while (block_line("DATA")) {
            std::string key = upper(tok_[0]);
            if (key == "FIELDS") {
                for (size_t i = 1; i < tok_.size(); ++i)
                    spec_.fields.emplace_back(tok_[i]);
            } else if (key == "TRAITNO") {
                spec_.trait_field = text_arg(1);
            } else if (key == "MISSING") {
                spec_.missing_code = double_arg(1);
            } else {
                reader_.fail("unknown DATA entry '" + std::string(tok_[0]) + "'");
            }
        }
    }

    void model_block()
    {
        while (block_line("MODEL")) {
            std::string key = upper(tok_[0]);
            if (key == "RESPONSE") {
                spec_.response_field = text_arg(1);
            } else if (key == "TRAIT") {
                spec_.traits.push_back({static_cast<int>(int_arg(1, 1)), tok_.size() > 2 ? text_arg(2) : ""});
            } else if (key == "FIXED") {
                fixed_line();
            } else if (key == "RANDOM") {
                std::string kind = upper(text_arg(2));
                RandomFactor r;
                r.field = text_arg(1);
                if (kind == "NRM")
                    r.kind = RandomKind::Nrm;
                else if (kind == "IDENTITY")
                    r.kind = RandomKind::Identity;
                else
                    reader_.fail("random effect type must be NRM or IDENTITY, not '" + kind + "'");
                spec_.random.push_back(std::move(r));
            } else {
                reader_.fail("unknown MODEL entry '" + std::string(tok_[0]) + "'");
            }
        }
    }

    void fixed_line()
    {
        std::vector<std::string> names;
        std::vector<int> traits;
        bool in_traits = false;
        for (size_t i = 1; i < tok_.size(); ++i) {
            if (upper(tok_[i]) == "TRAITS") {
                in_traits = true;
            } else if (in_traits) {
                traits.push_back(static_cast<int>(int_arg(i, 1)));
            } else {
                names.emplace_back(tok_[i]);
            }
        }
        if (names.empty() || (in_traits && traits.empty()))
            reader_.fail("FIXED needs field names (and trait numbers after TRAITS)");
        for (auto &n : names)
            spec_.fixed.push_back({n, traits});
    }

    void covariance_block()
    {
        PendingCovariance c{text_arg(1), {}, reader_.line_number()};
        while (block_line("COVARIANCE")) {
            for (size_t i = 0; i < tok_.size(); ++i) {
                double v = 0;
                if (!parse_double(tok_[i], v))
                    reader_.fail("'" + std::string(tok_[i]) + "' is not a number");
                c.values.push_back(v);
            }
        }
        covariances_.push_back(std::move(c));
    }

    void solver_block()
    {
        while (block_line("SOLVER")) {
            std::string key = upper(tok_[0]);
            if (key == "TOLERANCE") {
                spec_.tolerance = double_arg(1);
                if (spec_.tolerance <= 0)
                    reader_.fail("TOLERANCE must be positive");
            } else if (key == "MAXITER") {
                spec_.max_iterations = static_cast<int>(int_arg(1, 1));
            } else if (key == "THREADS") {
                spec_.threads = static_cast<int>(int_arg(1, 0));
            } else {
                reader_.fail("unknown SOLVER entry '" + std::string(tok_[0]) + "'");
            }
        }
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw SolverError(reader_.name() + ": " + what);
    }

    void require_field(const std::string &field, const char *role) const
    {
        if (spec_.field_index(field) < 0)
            fail(std::string(role) + " '" + field + "' is not among the FIELDS of the DATA block");
    }

    Eigen::MatrixXd to_matrix(const PendingCovariance &c, int q) const
    {
        size_t n = static_cast<size_t>(q);
        Eigen::MatrixXd m(q, q);
        if (c.values.size() == n * (n + 1) / 2) {
            size_t k = 0;
            for (int i = 0; i < q; ++i)
                for (int j = 0; j <= i; ++j)
                    m(i, j) = m(j, i) = c.values[k++];
        } else if (c.values.size() == n * n) {
            for (int i = 0; i < q; ++i)
                for (int j = 0; j < q; ++j)
                    m(i, j) = c.values[static_cast<size_t>(i * q + j)];
            if (!m.isApprox(m.transpose(), 1e-12))
                fail("covariance matrix '" + c.name + "' is not symmetric");
        } else {
            fail("covariance matrix '" + c.name + "' needs " + std::to_string(n * (n + 1) / 2) +
                 " values (lower triangle) or " + std::to_string(n * n) + " (full matrix), found " +
                 std::to_string(c.values.size()));
        }
        Eigen::LLT<Eigen::MatrixXd> llt(m);
        if (llt.info() != Eigen::Success)
            fail("covariance matrix '" + c.name + "' is not positive definite");
        return m;
    }

    void finish()
    {
        if (spec_.pedigree_file.empty() && std::any_of(spec_.random.begin(), spec_.random.end(),
                                                       [](auto &r) { return r.kind == RandomKind::Nrm; }))
            fail("PEDIGREE is missing (needed by the NRM random effect)");
        if (spec_.data_file.empty())
            fail("DATA block is missing");
        if (spec_.fields.empty())
            fail("DATA block has no FIELDS");
        if (spec_.response_field.empty())
            fail("MODEL has no RESPONSE");
        require_field(spec_.response_field, "RESPONSE");
        if (!spec_.trait_field.empty())
            require_field(spec_.trait_field, "TRAITNO");
        if (spec_.traits.empty())
            spec_.traits.push_back({1, spec_.response_field});
        int q = spec_.trait_count();
        if (q > MAX_TRAITS)
            fail("at most " + std::to_string(MAX_TRAITS) + " traits can be analysed together");
        if (q > 1 && spec_.trait_field.empty())
            fail("several traits need TRAITNO in the DATA block (stacked data form)");
        std::set<int> numbers;
        for (auto &t : spec_.traits)
            if (!numbers.insert(t.number).second)
                fail("trait number " + std::to_string(t.number) + " is declared twice");
        for (auto &f : spec_.fixed) {
            require_field(f.field, "fixed effect");
            for (int t : f.traits)
                if (!numbers.count(t))
                    fail("fixed effect '" + f.field + "' names trait " + std::to_string(t) +
                         ", which is not a TRAIT of the model");
        }
        if (spec_.fixed.size() + spec_.random.size() > static_cast<size_t>(MAX_EFFECTS))
            fail("at most " + std::to_string(MAX_EFFECTS) + " fixed and random effects can be fitted");
        std::set<std::string> random_names;
        for (auto &r : spec_.random) {
            require_field(r.field, "random effect");
            if (!random_names.insert(r.field).second)
                fail("random effect '" + r.field + "' is declared twice");
        }
        bool have_residual = false;
        for (auto &c : covariances_) {
            if (c.name == "residual") {
                spec_.residual = to_matrix(c, q);
                have_residual = true;
                continue;
            }
            auto it = std::find_if(spec_.random.begin(), spec_.random.end(),
                                   [&](auto &r) { return r.field == c.name; });
            if (it == spec_.random.end())
                fail("COVARIANCE '" + c.name + "' belongs to no random effect of the MODEL");
            it->covariance = to_matrix(c, q);
        }
        if (!have_residual)
            fail("COVARIANCE residual is missing");
        for (auto &r : spec_.random)
            if (r.covariance.size() == 0)
                fail("COVARIANCE " + r.field + " is missing");
    }

    LineReader reader_;
    std::vector<std::string_view> tok_;
    ModelSpec spec_;
    std::vector<PendingCovariance> covariances_;
};

} // namespace

ModelSpec parse_parameter_file(std::istream &in, const std::string &name)
{
    return ParameterParser(in, name).parse();
}

ModelSpec read_parameter_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SolverError("parameter file not found or not readable: " + path);
    return parse_parameter_file(in, path);
}

} // namespace quellin::solver
