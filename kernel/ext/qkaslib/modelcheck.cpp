// modelcheck.cpp - the check of a tree-model image before the engine reads
// it (contract in modelcheck.h).
//
// The image is parsed by an event reader that refuses nesting deeper than a
// model has and a key given twice in one object (two parsers could then
// read two different models out of one text), then walked: the learner's
// counts first, then each tree's arrays against its node count, then each
// tree from its root.  Every number the engine will use as a count or an
// index is compared with what it counts or indexes.
#include "modelcheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

namespace qkaslib {
namespace {

using json = nlohmann::json;

// A model nests six levels; a damaged one is refused long before the
// readers' recursion could matter.
constexpr size_t kMaxDepth = 32;
constexpr int64_t kMaxFeatures = 1000000;
constexpr int64_t kMaxGroups = 100000;
constexpr int64_t kMaxNodes = INT32_MAX;
constexpr int64_t kMaxCategory = 1 << 20;
// The engine's mark of the root's parent (its invalid node id as written).
constexpr int64_t kNoParent = INT32_MAX;

// Builds the document, refusing deep nesting and repeated keys.
class Reader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit Reader(json &root) : json_sax_dom_parser(root, false) {}
    bool start_object(std::size_t n) {
        if (keys_.size() + arrays_ >= kMaxDepth) return false;
        keys_.emplace_back();
        return json_sax_dom_parser::start_object(n);
    }
    bool end_object() {
        if (!keys_.empty()) keys_.pop_back();
        return json_sax_dom_parser::end_object();
    }
    bool key(string_t &k) {
        if (keys_.empty() || !keys_.back().insert(k).second) return false;
        return json_sax_dom_parser::key(k);
    }
    bool start_array(std::size_t n) {
        if (keys_.size() + arrays_ >= kMaxDepth) return false;
        arrays_++;
        return json_sax_dom_parser::start_array(n);
    }
    bool end_array() {
        if (arrays_ > 0) arrays_--;
        return json_sax_dom_parser::end_array();
    }

private:
    std::vector<std::set<std::string>> keys_;
    size_t arrays_ = 0;
};

// An integer as the engine writes its parameters: a JSON integer, or a
// string of decimal digits with an optional sign.
bool integer(const json &v, int64_t lo, int64_t hi, int64_t &out) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
        out = v.get<int64_t>();
    } else if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
        if (i == s.size() || s.size() > 19) return false;
        int64_t x = 0;
        for (size_t k = i; k < s.size(); k++) {
            if (s[k] < '0' || s[k] > '9') return false;
            x = x * 10 + (s[k] - '0');
        }
        out = i ? -x : x;
    } else {
        return false;
    }
    return out >= lo && out <= hi;
}

bool member(const json &obj, const char *name, int64_t lo, int64_t hi, int64_t &out) {
    if (!obj.is_object()) return false;
    const auto it = obj.find(name);
    return it != obj.end() && integer(*it, lo, hi, out);
}

const json *field(const json &obj, const char *name) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

// An array of n numbers (integers when whole is set).
const json *numbers(const json &tree, const char *name, int64_t n, bool whole) {
    const json *a = field(tree, name);
    if (!a || !a->is_array() || static_cast<int64_t>(a->size()) != n) return nullptr;
    for (const json &v : *a)
        if (whole ? !(v.is_number_integer() || v.is_boolean()) : !v.is_number()) return nullptr;
    return a;
}

int64_t at(const json &a, int64_t i) {
    const json &v = a[static_cast<size_t>(i)];
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
    return v.get<int64_t>();
}

// The categories of categorical splits: equal-length lists of nodes,
// segments and sizes, each segment inside the category list.
bool categories(const json &tree, int64_t n, const json *types) {
    const json *cats = field(tree, "categories");
    const json *nodes = field(tree, "categories_nodes");
    const json *segs = field(tree, "categories_segments");
    const json *sizes = field(tree, "categories_sizes");
    const bool any = cats || nodes || segs || sizes;
    if (!any) {
        if (types)
            for (int64_t i = 0; i < n; i++)
                if (at(*types, i) != 0) return false;
        return true;
    }
    if (!cats || !nodes || !segs || !sizes || !cats->is_array() || !nodes->is_array() || !segs->is_array() ||
        !sizes->is_array() || nodes->size() != segs->size() || nodes->size() != sizes->size())
        return false;
    for (const json &c : *cats)
        if (!c.is_number_integer() || c.get<int64_t>() < 0 || c.get<int64_t>() >= kMaxCategory) return false;
    const int64_t ncats = static_cast<int64_t>(cats->size());
    std::set<int64_t> categorical;
    for (size_t k = 0; k < nodes->size(); k++) {
        const json &nd = (*nodes)[k], &sg = (*segs)[k], &sz = (*sizes)[k];
        if (!nd.is_number_integer() || !sg.is_number_integer() || !sz.is_number_integer()) return false;
        const int64_t node = nd.get<int64_t>(), seg = sg.get<int64_t>(), size = sz.get<int64_t>();
        if (node < 0 || node >= n || seg < 0 || size < 0 || seg > ncats || size > ncats - seg) return false;
        if (!types || at(*types, node) != 1 || !categorical.insert(node).second) return false;
    }
    if (types)
        for (int64_t i = 0; i < n; i++)
            if (at(*types, i) == 1 && !categorical.count(i)) return false;
    return true;
}

// One tree: its arrays as long as its node count, every child inside the
// tree, every node reached once from the root, splits on known features.
bool tree(const json &t, int64_t nfeatures) {
    const json *param = field(t, "tree_param");
    int64_t n = 0, deleted = 0, leafvec = 0;
    if (!param || !member(*param, "num_nodes", 1, kMaxNodes, n) ||
        !member(*param, "num_deleted", 0, kMaxNodes, deleted) || deleted >= n)
        return false;
    if (field(*param, "size_leaf_vector") && (!member(*param, "size_leaf_vector", 0, 0, leafvec))) return false;
    const json *left = numbers(t, "left_children", n, true);
    const json *right = numbers(t, "right_children", n, true);
    const json *parents = numbers(t, "parents", n, true);
    const json *index = numbers(t, "split_indices", n, true);
    const json *defaults = numbers(t, "default_left", n, true);
    if (!left || !right || !parents || !index || !defaults || !numbers(t, "split_conditions", n, false) ||
        !numbers(t, "base_weights", n, false) || !numbers(t, "loss_changes", n, false) ||
        !numbers(t, "sum_hessian", n, false))
        return false;
    const json *types = nullptr;
    if (field(t, "split_type")) {
        types = numbers(t, "split_type", n, true);
        if (!types) return false;
        for (int64_t i = 0; i < n; i++)
            if (at(*types, i) != 0 && at(*types, i) != 1) return false;
    }
    if (!categories(t, n, types)) return false;
    for (int64_t i = 0; i < n; i++) {
        const int64_t l = at(*left, i), r = at(*right, i), p = at(*parents, i), d = at(*defaults, i);
        const int64_t f = at(*index, i);
        if (d != 0 && d != 1) return false;
        if (p != kNoParent && p != -1 && (p < 0 || p >= n)) return false;
        const bool leaf = l == -1 && r == -1;
        if (!leaf && (l < 1 || l >= n || r < 1 || r >= n || l == r)) return false;
        if (leaf ? (f < 0 || f > INT32_MAX) : (f < 0 || f >= nfeatures)) return false;
    }
    // From the root, on an explicit stack: a node reached a second time is a
    // cycle or a shared subtree; a child must name its parent.
    std::vector<char> seen(static_cast<size_t>(n), 0);
    std::vector<int64_t> stack{0};
    seen[0] = 1;
    while (!stack.empty()) {
        const int64_t i = stack.back();
        stack.pop_back();
        const int64_t l = at(*left, i);
        if (l == -1) continue;
        for (const int64_t c : {l, at(*right, i)}) {
            if (seen[static_cast<size_t>(c)] || at(*parents, c) != i) return false;
            seen[static_cast<size_t>(c)] = 1;
            stack.push_back(c);
        }
    }
    return true;
}

// The trees of a tree booster: as many as declared, each id once, each
// output group below the group count.
bool forest(const json &model, int64_t nfeatures, int64_t groups, int64_t *ntrees) {
    const json *param = field(model, "gbtree_model_param");
    const json *trees = field(model, "trees");
    const json *info = field(model, "tree_info");
    int64_t n = 0, parallel = 0, leafvec = 0;
    if (!param || !member(*param, "num_trees", 0, kMaxNodes, n) ||
        !member(*param, "num_parallel_tree", 1, kMaxNodes, parallel))
        return false;
    if (field(*param, "size_leaf_vector") && !member(*param, "size_leaf_vector", 0, 0, leafvec)) return false;
    if (!trees || !trees->is_array() || static_cast<int64_t>(trees->size()) != n || !info || !info->is_array() ||
        static_cast<int64_t>(info->size()) != n)
        return false;
    std::vector<char> ids(static_cast<size_t>(n), 0);
    for (int64_t k = 0; k < n; k++) {
        int64_t group = 0, id = 0;
        if (!integer((*info)[static_cast<size_t>(k)], 0, groups - 1, group)) return false;
        const json &t = (*trees)[static_cast<size_t>(k)];
        if (!member(t, "id", 0, n - 1, id) || ids[static_cast<size_t>(id)]) return false;
        ids[static_cast<size_t>(id)] = 1;
        if (!tree(t, nfeatures)) return false;
    }
    *ntrees = n;
    return true;
}

bool learner(const json &root) {
    const json *l = field(root, "learner");
    const json *param = l ? field(*l, "learner_model_param") : nullptr;
    const json *gb = l ? field(*l, "gradient_booster") : nullptr;
    int64_t nfeatures = 0, nclass = 0, ntarget = 1;
    if (!param || !gb || !member(*param, "num_feature", 1, kMaxFeatures, nfeatures) ||
        !member(*param, "num_class", 0, kMaxGroups, nclass))
        return false;
    if (field(*param, "num_target") && !member(*param, "num_target", 1, kMaxGroups, ntarget)) return false;
    const int64_t groups = std::max<int64_t>({nclass, ntarget, 1});
    for (const char *names : {"feature_names", "feature_types"}) {
        const json *a = field(*l, names);
        if (!a) continue;
        if (!a->is_array() || (!a->empty() && static_cast<int64_t>(a->size()) != nfeatures)) return false;
        for (const json &v : *a)
            if (!v.is_string()) return false;
    }
    const json *name = field(*gb, "name");
    if (!name || !name->is_string()) return false;
    const std::string &kind = name->get_ref<const std::string &>();
    int64_t ntrees = 0;
    if (kind == "gbtree") {
        const json *model = field(*gb, "model");
        return model && forest(*model, nfeatures, groups, &ntrees);
    }
    if (kind == "dart") {
        const json *inner = field(*gb, "gbtree");
        const json *model = inner ? field(*inner, "model") : nullptr;
        const json *drops = field(*gb, "weight_drop");
        if (!model || !forest(*model, nfeatures, groups, &ntrees)) return false;
        if (!drops || !drops->is_array() || static_cast<int64_t>(drops->size()) != ntrees) return false;
        for (const json &v : *drops)
            if (!v.is_number()) return false;
        return true;
    }
    if (kind == "gblinear") {
        const json *model = field(*gb, "model");
        const json *weights = model ? field(*model, "weights") : nullptr;
        if (!weights || !weights->is_array() || static_cast<int64_t>(weights->size()) != (nfeatures + 1) * groups)
            return false;
        for (const json &v : *weights)
            if (!v.is_number()) return false;
        return true;
    }
    return false;
}

}  // namespace

bool modelImageSound(const void *image, int64_t size) {
    if (!image || size < 2) return false;
    const auto *p = static_cast<const unsigned char *>(image);
    // The engine's own test of the form: '{' then '"' is text, '{' then a
    // letter (a type marker) is UBJSON; anything else its binary form.
    if (p[0] != '{') return false;
    const bool text = p[1] == '"';
    const bool binary = (p[1] >= 'A' && p[1] <= 'Z') || (p[1] >= 'a' && p[1] <= 'z');
    if (!text && !binary) return false;
    try {
        json root;
        Reader reader(root);
        if (!json::sax_parse(p, p + size, &reader,
                             text ? nlohmann::detail::input_format_t::json : nlohmann::detail::input_format_t::ubjson,
                             true) ||
            reader.is_errored())
            return false;
        return learner(root);
    } catch (...) {
        return false;
    }
}

}  // namespace qkaslib
