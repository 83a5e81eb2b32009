#include "core/ir/tarjan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorbin::core {

namespace {

using Node = uint32_t;
constexpr Node kNoIndex = UINT32_MAX;

// The types in map order, with an index per QName for the edges.
struct TypeGraph {
  std::vector<TypeDef*> defs;
  std::vector<std::vector<Node>> edges;
};

// The target of the edge a field gives, or kNoIndex. Only plain single-valued references count:
// a Boxed field already breaks its cycle, and a list field never closes one.
[[nodiscard]] Node edge_target(const IrField& field, const std::map<QName, Node>& index) {
  if (field.recursion_break || !field.single_valued()) return kNoIndex;
  if (field.type.kind() != TypeRef::Kind::Named) return kNoIndex;
  const auto it = index.find(field.type.name());
  return it == index.end() ? kNoIndex : it->second;
}

[[nodiscard]] TypeGraph build_graph(SchemaIR& ir, std::map<QName, Node>& index) {
  TypeGraph graph;
  index.clear();
  for (auto& [name, def] : ir.types) {
    index.emplace(name, static_cast<Node>(graph.defs.size()));
    graph.defs.push_back(&def);
  }
  graph.edges.resize(graph.defs.size());
  for (Node v = 0; v < graph.defs.size(); ++v) {
    const TypeDef& def = *graph.defs[v];
    if (const ComplexTypeDef* complex = def.complex()) {
      for (const IrField& field : complex->fields) {
        if (const Node w = edge_target(field, index); w != kNoIndex) graph.edges[v].push_back(w);
      }
    } else if (const ChoiceDef* choice = def.choice()) {
      for (const ChoiceAlternative& alt : choice->alternatives) {
        if (alt.type.kind() != TypeRef::Kind::Named) continue;
        if (const auto it = index.find(alt.type.name()); it != index.end())
          graph.edges[v].push_back(it->second);
      }
    }
  }
  return graph;
}

// Tarjan's algorithm with an explicit call stack, so long reference chains cannot exhaust the
// machine stack. Yields the components, and their members, in the order of the recursive form.
[[nodiscard]] std::vector<std::vector<Node>> strong_components(const TypeGraph& graph) {
  const size_t n = graph.defs.size();
  std::vector<Node> index(n, kNoIndex);
  std::vector<Node> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<Node> stack;
  std::vector<std::vector<Node>> components;
  struct Call {
    Node v;
    size_t next_edge;
  };
  std::vector<Call> calls;
  Node counter = 0;

  const auto enter = [&](Node v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    calls.push_back({v, 0});
  };

  for (Node root = 0; root < n; ++root) {
    if (index[root] != kNoIndex) continue;
    enter(root);
    while (!calls.empty()) {
      Call& call = calls.back();
      const Node v = call.v;
      if (call.next_edge < graph.edges[v].size()) {
        const Node w = graph.edges[v][call.next_edge++];
        if (index[w] == kNoIndex) {
          enter(w);  // invalidates `call`
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<Node> component;
        Node w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component.push_back(w);
        } while (w != v);
        components.push_back(std::move(component));
      }
      calls.pop_back();
      if (!calls.empty()) {
        const Node parent = calls.back().v;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return components;
}

[[nodiscard]] bool is_cyclic(const TypeGraph& graph, const std::vector<Node>& component) {
  if (component.size() > 1) return true;
  const auto& out = graph.edges[component.front()];
  return std::find(out.begin(), out.end(), component.front()) != out.end();
}

// Marks one field of the component: the first optional single field that stays inside it, else
// the first field that stays inside it. False when the cycle runs through no complex type field.
// `member` is all false on entry and on return.
bool break_component(const TypeGraph& graph, const std::vector<Node>& component,
                     const std::map<QName, Node>& index, std::vector<bool>& member) {
  for (Node v : component) member[v] = true;
  IrField* first = nullptr;
  IrField* optional = nullptr;
  for (Node v : component) {
    ComplexTypeDef* complex = graph.defs[v]->complex();
    if (!complex) continue;
    for (IrField& field : complex->fields) {
      const Node w = edge_target(field, index);
      if (w == kNoIndex || !member[w]) continue;
      if (!first) first = &field;
      if (field.min_occurs == 0 && field.max_occurs == 1) {
        optional = &field;
        break;
      }
    }
    if (optional) break;
  }
  for (Node v : component) member[v] = false;
  IrField* chosen = optional ? optional : first;
  if (!chosen) return false;
  chosen->recursion_break = true;
  chosen->type = TypeRef::boxed(std::move(chosen->type));
  return true;
}

}  // namespace

void break_recursion(SchemaIR& ir) {
  std::map<QName, Node> index;
  bool changed = true;
  while (changed) {
    changed = false;
    const TypeGraph graph = build_graph(ir, index);
    std::vector<bool> member(graph.defs.size(), false);
    for (const std::vector<Node>& component : strong_components(graph)) {
      if (is_cyclic(graph, component) && break_component(graph, component, index, member))
        changed = true;
    }
  }
}

}  // namespace quorbin::core
