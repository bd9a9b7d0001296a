#pragma once
// The compiled form of a data set's filter expression; see
// ClientDataSet::setFilter for the language.
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "dataset/client_data_set.hpp"

namespace tavo {

class CompiledFilter {
public:
    // Parses and type-checks the expression against the data set's columns.
    static Expected<CompiledFilter> compile(std::string_view expression, const ClientDataSet& ds);
    bool matches(const std::vector<FieldValue>& row) const;

    struct Node;
    CompiledFilter(CompiledFilter&&) noexcept;
    CompiledFilter& operator=(CompiledFilter&&) noexcept;
    ~CompiledFilter();

private:
    CompiledFilter() = default;
    std::unique_ptr<Node> root_;
};

}  // namespace tavo
