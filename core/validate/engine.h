#pragma once

// The validation pass: its state and the steps of each element. Internal to core/validate.

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/parser/namespace_scope.h"
#include "core/validate/content_matcher.h"
#include "core/validate/identity.h"
#include "core/validate/simple_value.h"
#include "core/validate/validator.h"
#include "core/xml/tokenizer.h"

namespace quorbin::core::validate {

inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// One open element.
struct OpenElement {
  const Element* element = nullptr;  // its declaration, when it has one
  const Type* type = nullptr;        // null: no type known (laxly assessed) or skipped
  bool skip = false;                 // not assessed, nor anything inside
  bool lax = false;                  // no declaration: children are looked up globally
  bool nil = false;
  bool collect_text = false;
  bool has_children = false;
  bool has_text = false;             // character data other than whitespace
  bool has_any_text = false;
  bool tracked = false;              // seen by the identity constraints
  bool child_refused = false;        // a child was reported: the model's end is not judged
  uint64_t position = 0;             // of the start tag
  std::string_view raw_name;          // as written, for paths
  uint32_t index = 0;                 // among the parent's children of that name, from 1
  // The namespaces in scope. Only an element that declares some owns a map (`owned`); the
  // others point at their nearest such ancestor's, `owner` (the stack index, or kNoOwner for
  // the empty map above the root), which spares a reference count per element.
  const NamespaceScope* scope = nullptr;
  ScopeRef owned;
  size_t owner = 0;
  ContentMatcher matcher;
  // The character data so far: while it is one chunk of the document that needs no unescaping
  // it is only borrowed (`borrowed`), else copied into `text`.
  std::string text;
  std::string_view borrowed;
  bool is_borrowed = false;
  [[nodiscard]] std::string_view collected() const { return is_borrowed ? borrowed : text; }
  // Children met so far by raw name, for the positions in paths.
  std::vector<std::pair<std::string_view, uint32_t>> child_counts;
};

class Engine {
 public:
  Engine(const Model& model, std::string_view document, const Options& options)
      : model_(model),
        document_(document),
        options_(options),
        tokenizer_(document),
        identity_([this](uint64_t offset, std::string message) {
          report(offset, "identity", std::move(message));
        }) {}

  std::vector<Issue> run();

 private:
  void start_element(const XmlEvent& event, bool empty);
  void open_element(const XmlEvent& event);
  void end_element();
  void character_data(std::string_view text, bool raw);
  // Finds the declaration or wildcard for a child of the open element; false to skip it.
  bool attribute_child(OpenElement& parent, OpenElement& child, std::optional<std::string_view> ns,
                       std::string_view local);
  void resolve_type(OpenElement& child, const XmlEvent& event);
  void check_attributes(OpenElement& child, const XmlEvent& event);
  void check_value(OpenElement& element);
  void finish();

  void report(uint64_t offset, const char* reason, std::string message,
              std::string_view attribute = {});
  // "/po:order/item[3]" for the open elements, then "/@" and `attribute` when given: made only
  // for a report.
  [[nodiscard]] std::string current_path(std::string_view attribute = {}) const;
  [[nodiscard]] const Element* root_declaration(std::optional<std::string_view> ns,
                                                std::string_view local) const;
  [[nodiscard]] std::optional<std::optional<std::string_view>> element_namespace(
      const NamespaceScope& scope, std::string_view prefix) const;
  static constexpr size_t kNoOwner = static_cast<size_t>(-1);
  [[nodiscard]] const ScopeRef& owning_scope(size_t owner) const {
    return owner == kNoOwner ? NamespaceScope::empty() : stack_[owner].owned;
  }
  void record_ids(const IdTokens& tokens, uint64_t offset, std::string_view attribute = {});

  const Model& model_;
  std::string_view document_;
  const Options& options_;
  XmlTokenizer tokenizer_;
  // Frames are reused: `depth_` of them are open. A deque, so that no allocation is large
  // enough to make the C allocator merge every block freed before the call first (glibc does
  // that on the first large request, and a freed tree of millions of nodes costs as much to
  // merge as validating 10 MB).
  std::deque<OpenElement> stack_;
  size_t depth_ = 0;
  size_t skipped_depth_ = 0;        // elements open inside a skipped one
  // A report's path when it is not that of the open elements (IDREFs checked at the end).
  const std::string* path_override_ = nullptr;
  std::string scratch_;
  std::vector<Issue> issues_;
  bool stopped_ = false;
  IdTokens tokens_;
  std::unordered_set<std::string> ids_;
  struct IdRef {
    std::string value;
    uint64_t offset;
    std::string path;
  };
  std::vector<IdRef> idrefs_;
  IdentityTracker identity_;
  MatcherCache matcher_cache_;
};

}  // namespace quorbin::core::validate
