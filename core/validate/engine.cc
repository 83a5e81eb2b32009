// The validation pass: the event loop, the stack of open elements and what each element's start
// and end decide.

#include "core/base/qname.h"
#include "core/validate/engine.h"
#include "core/validate/names.h"

#include <algorithm>
#include <charconv>

#include "core/schema/utf8.h"
#include "core/validate/derivation.h"
#include "core/xml/unescape.h"

namespace quorbin::core::validate {
namespace {

// Empty text counts as whitespace.
bool is_whitespace(std::string_view text) {
  for (char c : text)
    if (!is_xml_space(c)) return false;
  return true;
}

}  // namespace

// Builds a location from the open elements, such as "/order/item[2]/@id". Each element below the
// root carries its index among earlier siblings with the same qualified name. With nothing open
// and no attribute, the path is "/".
std::string Engine::current_path(std::string_view attribute) const {
  std::string path;
  char digits[24];
  for (size_t i = 0; i < depth_; ++i) {
    path += '/';
    path += stack_[i].raw_name;
    if (i == 0) continue;
    path += '[';
    path.append(digits, std::to_chars(digits, digits + sizeof digits, stack_[i].index).ptr);
    path += ']';
  }
  if (!attribute.empty()) {
    path += "/@";
    path += attribute;
  }
  return path.empty() ? "/" : path;
}

// Issues are kept until the count passes max_errors. The issue that passes it becomes the
// "too-many-errors" notice and stops the pass, so with max_errors 100 the list ends with 100
// issues and the notice.
void Engine::report(uint64_t offset, const char* reason, std::string message,
                    std::string_view attribute) {
  if (stopped_) return;
  Issue& issue = issues_.emplace_back();
  issue.offset = offset;
  // finish sets path_override_ to the path recorded when an IDREF was read, since the open
  // elements no longer describe it.
  issue.path = path_override_ ? *path_override_ : current_path(attribute);
  if (issues_.size() > options_.max_errors) {
    issue.reason = "too-many-errors";
    issue.message = "too many errors: validation stopped";
    stopped_ = true;
    return;
  }
  issue.reason = reason;
  issue.message = std::move(message);
}

// The outer none means the prefix is not declared. The inner none means no namespace: no prefix
// and no default namespace, or a default declared empty. The xml prefix is always bound.
std::optional<std::optional<std::string_view>> Engine::element_namespace(
    const NamespaceScope& scope, std::string_view prefix) const {
  if (prefix == "xml") return std::optional<std::string_view>(kXmlNamespace);
  auto uri = scope.lookup(prefix);
  if (!uri) {
    if (!prefix.empty()) return std::nullopt;
    return std::optional<std::optional<std::string_view>>(std::optional<std::string_view>());
  }
  if (uri->empty()) return std::optional<std::optional<std::string_view>>(std::optional<std::string_view>());
  return std::optional<std::optional<std::string_view>>(*uri);
}

// Without a root option, the global element with the root's exact name is used. A "{uri}local"
// option names one element, and an empty URI means no namespace. A bare local name takes the first
// global element with it, replaced by one in the root's own namespace when there is one;
// open_element then reports when the chosen name differs from the root's.
const Element* Engine::root_declaration(std::optional<std::string_view> ns,
                                        std::string_view local) const {
  if (!options_.root) {
    QName name{ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt, std::string(local)};
    return model_.element(name);
  }
  const std::string& wanted = *options_.root;
  if (wanted.starts_with('{')) {
    size_t close = wanted.find('}');
    QName name{wanted.substr(1, close - 1), wanted.substr(close + 1)};
    if (name.namespace_uri->empty()) name.namespace_uri.reset();
    return model_.element(name);
  }
  const Element* found = nullptr;
  for (const auto& [name, element] : model_.elements)
    if (name.local == wanted && (!found || (ns && name.namespace_uri == *ns))) found = element;
  return found;
}

// Finds the declaration for a child from its parent's type and content matcher. It returns false
// after reporting when the child is not allowed, and the caller then skips it. Otherwise the child
// gets a declaration, is marked skip for a skip wildcard, or is marked lax when nothing governs
// it.
bool Engine::attribute_child(OpenElement& parent, OpenElement& child,
                             std::optional<std::string_view> ns, std::string_view local) {
  auto global = [&]() {
    return model_.element(
        QName{ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt, std::string(local)});
  };
  // A parent with no type is assessed laxly: its children take global declarations where there are
  // any.
  if (!parent.type) {
    child.element = global();
    child.lax = child.element == nullptr;
    return true;
  }
  const Type& type = *parent.type;
  if (type.simple || type.content == ContentKind::Simple || type.content == ContentKind::Empty) {
    report(child.position, "unexpected-element",
           "element " + std::string(child.raw_name) + " is not allowed: the content of " +
               (type.simple || type.content == ContentKind::Simple ? "a simple type"
                                                                   : "an empty type") +
               " holds no elements");
    return false;
  }
  auto match = parent.matcher.step(ns, local);
  if (!match) {
    // Marks the parent so that end_element does not also report its content as incomplete.
    parent.child_refused = true;
    std::string expected = parent.matcher.expected();
    report(child.position, "unexpected-element",
           "element " + std::string(child.raw_name) + " is not expected here" +
               (expected.empty() ? std::string(": no more elements are allowed")
                                 : "; expected " + expected));
    return false;
  }
  if (match->element) {
    child.element = match->element;
    return true;
  }
  const Wildcard& wildcard = match->leaf->wildcard;
  if (wildcard.process == Process::Skip) {
    child.skip = true;
    return true;
  }
  // Lax and strict wildcards both look up a global declaration.
  child.element = global();
  if (!child.element) {
    child.lax = true;
    if (wildcard.process == Process::Strict) child.lax = false;  // resolved by xsi:type, or reported
  }
  return true;
}

// Inside a skipped element only depth is tracked. skipped_depth_ counts the elements open below
// it, and end_element takes those off before it touches the stack; an empty tag opens nothing
// there.
void Engine::start_element(const XmlEvent& event, bool empty) {
  if (depth_ > 0 && (stack_[depth_ - 1].skip || skipped_depth_ > 0)) {
    if (!empty) ++skipped_depth_;
    return;
  }
  // An empty tag is opened and closed at once, so it gets every check that a start and end tag
  // pair would.
  open_element(event);
  if (empty) end_element();
}

// Pushes an entry for the element and decides its declaration, type, attribute checks and content
// checks. Entries of stack_ are reused across elements, so every field is reset here.
void Engine::open_element(const XmlEvent& event) {
  if (stack_.size() <= depth_) stack_.emplace_back();
  OpenElement* parent = depth_ > 0 ? &stack_[depth_ - 1] : nullptr;
  OpenElement& child = stack_[depth_];
  child.element = nullptr;
  child.type = nullptr;
  child.skip = child.lax = child.nil = child.collect_text = false;
  child.has_children = child.has_text = child.has_any_text = child.tracked =
      child.child_refused = false;
  child.position = event.position;
  child.raw_name = event.name;
  child.index = 1;
  child.text.clear();
  child.is_borrowed = false;
  child.child_counts.clear();
  // depth_ grows before any early return, so the element's end always pops this entry, whether it
  // was skipped or not.
  ++depth_;

  const SplitName name = split_qualified_name(event.name);
  if (parent) {
    parent->has_children = true;
    // Latest first: repeated siblings mostly come together.
    auto& counts = parent->child_counts;
    // Siblings are counted by raw qualified name. Example: children a, b, a get indexes 1, 1 and
    // 2.
    auto it = counts.rbegin();
    while (it != counts.rend() && !same_short_text(it->first, event.name)) ++it;
    if (it != counts.rend()) child.index = ++it->second;
    else counts.emplace_back(event.name, 1);
  }
  // An element shares its parent owner's scope unless it declares namespaces that change it. In
  // that case it owns the new scope, and owner is its own stack index.
  const size_t parent_owner = parent ? parent->owner : kNoOwner;
  child.owned.reset();
  child.owner = parent_owner;
  if (NamespaceScope::may_declare(event.attributes)) {
    auto scope = NamespaceScope::for_element(owning_scope(parent_owner), event.attributes);
    // A bad namespace declaration skips the element, and the element keeps its parent's scope.
    if (!scope) {
      report(event.position, "not-well-formed", scope.error().message());
      child.skip = true;
      child.scope = owning_scope(parent_owner).get();
      return;
    }
    if (*scope != owning_scope(parent_owner)) {
      child.owned = std::move(*scope);
      child.owner = depth_ - 1;
    }
  }
  child.scope = owning_scope(child.owner).get();
  auto ns = element_namespace(*child.scope, name.prefix);
  if (!ns) {
    // Marked like a refused child, so the parent's content is not also reported incomplete.
    if (parent) parent->child_refused = true;
    report(event.position, "not-well-formed",
           "the prefix " + std::string(name.prefix) + " of element " + std::string(event.name) +
               " is not declared");
    child.skip = true;
    return;
  }
  // depth_ already counts this element, so with max_depth 2 an element at the third level is
  // skipped.
  if (depth_ > options_.max_depth) {
    report(event.position, "depth",
           "elements nested deeper than " + std::to_string(options_.max_depth) +
               ": the content is not checked");
    child.skip = true;
    return;
  }
  if (parent) {
    if (!attribute_child(*parent, child, *ns, name.local)) {
      child.skip = true;
      return;
    }
    // A skip wildcard matched, so the element and everything below it go unchecked.
    if (child.skip) return;
  } else {
    child.element = root_declaration(*ns, name.local);
    // A bare root option may have chosen an element in another namespace than the root's.
    if (child.element && options_.root && !same_name(child.element->name, *ns, name.local)) {
      report(event.position, "unexpected-element",
             "the root element is not " + child.element->name.display());
      child.skip = true;
      return;
    }
  }
  resolve_type(child, event);
  if (child.skip) return;
  // Attributes are checked when there are any, or when the type declares some even though none
  // appear.
  if (!event.attributes.empty() ||
      (child.type && !child.type->simple && !child.type->attributes.empty()))
    check_attributes(child, event);
  // Only element-only and mixed content run a matcher, and all of them share one cache.
  if (child.type && !child.type->simple &&
      (child.type->content == ContentKind::ElementOnly || child.type->content == ContentKind::Mixed))
    child.matcher.reset(child.type->particle, &matcher_cache_);
  // Text is kept for simple values, simple content, and fixed or default values. Other content
  // only records whether text appeared.
  child.collect_text = child.type && (child.type->simple || child.type->content == ContentKind::Simple ||
                                      (child.element && (child.element->fixed_value ||
                                                         child.element->default_value)));
  // Identity constraints may need the text of elements that have no simple value, so
  // identity_.open can ask for it.
  if (model_.has_identity_constraints) {
    child.tracked = true;
    child.collect_text |= identity_.open(depth_, *ns, name.local, child.element, child.type, event.attributes,
                                         *child.scope, event.position);
  }
}

// Finds the governing type: the declared one, or the one xsi:type names where the derivation and
// its blocks allow it. It also reads xsi:nil. Abstract elements and types are reported, and
// checking goes on.
void Engine::resolve_type(OpenElement& child, const XmlEvent& event) {
  // The common case: no instance attribute (those are prefixed), nothing abstract.
  const Element* declared = child.element;
  if (declared && !declared->abstract && declared->type && !declared->type->abstract &&
      event.attributes.find(':') == std::string_view::npos) {
    child.type = declared->type;
    child.lax = false;
    return;
  }
  std::string_view xsi_type, xsi_nil;
  bool has_type = false, has_nil = false;
  // Only a prefixed attribute can be in the instance namespace.
  const bool prefixed = event.attributes.find(':') != std::string_view::npos;
  // Attributes are scanned only when some name has a prefix.
  for (XmlAttribute a : XmlAttributes(prefixed ? event.attributes : std::string_view())) {
    SplitName n = split_qualified_name(a.name);
    // xmlns declarations are not attributes in the instance namespace.
    if (n.prefix.empty() || n.prefix == "xmlns") continue;
    auto uri = child.scope->lookup(n.prefix);
    if (!uri || *uri != kXsiNamespace) continue;
    if (n.local == "type") {
      xsi_type = a.value;
      has_type = true;
    } else if (n.local == "nil") {
      xsi_nil = a.value;
      has_nil = true;
    }
  }
  const Element* element = child.element;
  if (element && element->abstract)
    report(child.position, "abstract",
           "element " + element->name.display() + " is abstract and may not appear");
  const Type* type = element ? element->type : nullptr;
  if (has_type) {
    std::string text;
    // The value is unescaped (kept raw if that fails), trimmed and split at the first colon. An
    // unprefixed name uses the default namespace, and an empty URI means no namespace.
    if (!unescape_append(xsi_type, text)) text.assign(xsi_type);
    text = std::string(trim_xml_space(text));
    size_t colon = text.find(':');
    std::string_view prefix = colon == std::string::npos ? "" : std::string_view(text).substr(0, colon);
    std::string local = colon == std::string::npos ? text : text.substr(colon + 1);
    auto uri = child.scope->lookup(prefix);
    const Type* named = nullptr;
    // An undeclared prefix leaves `named` null, and the name is reported as unknown.
    if (uri || prefix.empty()) {
      std::optional<std::string> ns;
      if (uri && !uri->empty()) ns = std::string(*uri);
      QName qname{ns, local};
      named = model_.type(qname);
    }
    if (!named) {
      report(child.position, "type", "xsi:type names an unknown type " + text);
    } else if (type) {
      auto methods = derivation_methods(named, type);
      // The blocks of the element and of the declared type together. A derivation that used any of
      // their methods is refused, and the declared type stays.
      uint8_t blocked = (element ? element->block_set : 0) | type->block_set;
      if (!methods) {
        report(child.position, "type",
               "xsi:type " + text + " is not derived from the declared type " + type_label(*type));
      } else if (*methods & blocked) {
        report(child.position, "type",
               "xsi:type " + text + " may not replace " + type_label(*type) +
                   ": the derivation is blocked");
      } else {
        type = named;
      }
    } else {
      type = named;
    }
  }
  if (!type) {
    // A lax element without a type is left unvalidated, and its children are assessed laxly as
    // well.
    if (child.lax) return;
    report(child.position, "unexpected-element",
           depth_ == 1 ? "no global declaration matches the root element"
                       : "no global declaration matches this element, which a strict wildcard requires");
    child.skip = true;
    return;
  }
  if (type->abstract) {
    report(child.position, "abstract", type_label(*type) + " is abstract: give xsi:type");
  }
  child.type = type;
  child.lax = false;
  // Only the literals true, 1, false and 0 are accepted after trimming. Nil needs a nillable
  // declaration, and then also no fixed value.
  if (has_nil) {
    std::string_view value = trim_xml_space(xsi_nil);
    bool nil = value == "true" || value == "1";
    if (!nil && value != "false" && value != "0") {
      report(child.position, "type", "xsi:nil must be a boolean");
    } else if (!element || !element->nillable) {
      report(child.position, "nil", "element is not nillable: xsi:nil may not appear");
    } else if (nil) {
      child.nil = true;
      if (element && element->fixed_value)
        report(child.position, "nil", "an element with a fixed value may not be nil");
    }
  }
}

// Records text for the innermost open element. The first chunk is kept as a view into the document
// when it lies inside it and needs no unescaping (CDATA, or no '&'). A later chunk first copies
// that view into `text` and then appends, so an element with one plain text run is never copied.
void Engine::character_data(std::string_view text, bool raw) {
  if (depth_ == 0 || skipped_depth_ > 0) return;
  OpenElement& open = stack_[depth_ - 1];
  if (open.skip) return;
  std::string_view added = text;
  if (open.collect_text) {
    const bool in_document = text.data() >= document_.data() &&
                             text.data() + text.size() <= document_.data() + document_.size();
    if (!open.has_any_text && in_document &&
        (raw || text.find('&') == std::string_view::npos)) {
      open.borrowed = text;
      open.is_borrowed = true;
    } else {
      if (open.is_borrowed) {
        open.text.assign(open.borrowed);
        open.is_borrowed = false;
      }
      const size_t before = open.text.size();
      if (raw) {
        open.text.append(text);
      } else if (!unescape_append(text, open.text)) {
        open.text.append(text);
      }
      added = std::string_view(open.text).substr(before);
    }
  }
  // has_text notes text other than whitespace, which element-only and nil elements refuse.
  // has_any_text notes any text at all, which empty content refuses.
  if (!open.has_text && !is_whitespace(added)) open.has_text = true;
  open.has_any_text = true;
}

// Closes the innermost element: it checks the content against the type, hands the value to the
// identity constraints and pops the entry.
void Engine::end_element() {
  if (skipped_depth_ > 0) {
    --skipped_depth_;
    return;
  }
  OpenElement& open = stack_[depth_ - 1];
  if (!open.skip && open.type) {
    const Type& type = *open.type;
    if (open.nil) {
      if (open.has_children || open.has_text)
        report(open.position, "nil", "an element with xsi:nil=\"true\" must be empty");
    } else if (!type.simple && (type.content == ContentKind::ElementOnly ||
                                type.content == ContentKind::Mixed)) {
      // Whitespace between children is allowed in element-only content, because has_text is set
      // only by other text.
      if (open.has_text && type.content == ContentKind::ElementOnly)
        report(open.position, "unexpected-text", "text is not allowed in element-only content");
      // Skipped when a child was refused, since that has been reported already.
      if (!open.child_refused && !open.matcher.can_end()) {
        std::string expected = open.matcher.expected();
        report(open.position, "missing-element",
               "the content is incomplete" +
                   (expected.empty() ? std::string() : "; expected " + expected));
      }
      // A mixed element with a fixed value must hold no children, and any text it has must be
      // exactly that value.
      if (type.content == ContentKind::Mixed && open.element && open.element->fixed_value &&
          (open.has_children || (open.has_any_text && open.collected() != *open.element->fixed_value)))
        report(open.position, "fixed",
               "the content must be the fixed value '" + *open.element->fixed_value + "'");
    } else if (!type.simple && type.content == ContentKind::Empty) {
      if (open.has_any_text) report(open.position, "unexpected-text", "the content must be empty");
    } else {
      check_value(open);
    }
  }
  if (open.tracked) {
    // The value's type is the simple type itself, or the content type of a complex one; it is null
    // for an element with no type.
    const Type* value_type = !open.type ? nullptr
                             : open.type->simple ? open.type
                                                 : open.type->content_type;
    identity_.close(depth_, open.collected(), value_type, *open.scope);
  }
  // The entry stays in stack_ for reuse; its scope pointer and owned scope are released here.
  open.scope = nullptr;
  open.owned.reset();
  --depth_;
}

// Checks the collected text of a simple-valued element. An empty element with a fixed or default
// value takes that value instead, and its prefixes then resolve against the declaration's
// namespaces, not the instance's.
void Engine::check_value(OpenElement& open) {
  const Type& type = open.type->simple ? *open.type : *open.type->content_type;
  const Element* element = open.element;
  std::string_view text = open.collected();
  Prefixes prefixes{open.scope, nullptr};
  if (text.empty() && !open.has_children && element &&
      (element->fixed_value || element->default_value)) {
    text = element->fixed_value ? *element->fixed_value : *element->default_value;
    prefixes = Prefixes{nullptr, element->namespaces};
  } else if (element && element->fixed_value) {
    // A fixed value is compared through same_value with the type, each side with its own namespace
    // bindings.
    if (!same_value(type, text, prefixes, *element->fixed_value,
                    Prefixes{nullptr, element->namespaces}))
      report(open.position, "fixed",
             "value '" + std::string(text.substr(0, 60)) + "' is not the fixed value '" +
                 *element->fixed_value + "'");
  }
  // plainly_valid lets the common case return before the full check.
  if (plainly_valid(type, text)) return;
  tokens_.clear();
  if (auto problem = check_simple(type, text, prefixes, &tokens_)) {
    report(open.position, problem->reason, std::move(problem->message));
    return;
  }
  // IDs and IDREFs are recorded only from a value that passed.
  if (!tokens_.ids.empty() || !tokens_.idrefs.empty()) record_ids(tokens_, open.position);
}

// IDs are checked for uniqueness at once. IDREFs can only be resolved once the whole document is
// read, so each is kept with the path where it appeared.
void Engine::record_ids(const IdTokens& tokens, uint64_t offset, std::string_view attribute) {
  for (const std::string& id : tokens.ids)
    if (!ids_.insert(id).second) report(offset, "id", "the ID '" + id + "' is not unique", attribute);
  for (const std::string& idref : tokens.idrefs)
    idrefs_.push_back(IdRef{idref, offset, current_path(attribute)});
}

// Reports each IDREF that names no ID, at the place where it was read.
void Engine::finish() {
  for (const IdRef& idref : idrefs_) {
    if (ids_.contains(idref.value)) continue;
    path_override_ = &idref.path;
    report(idref.offset, "id", "no element has the ID '" + idref.value + "' that an IDREF names");
    path_override_ = nullptr;
  }
}

// Pulls events until the end of input, the error limit or a well-formedness fault, then returns
// the issues in document order with their lines and columns.
std::vector<Issue> Engine::run() {
  std::string entity;
  while (!stopped_) {
    XmlResult<XmlEvent> event = tokenizer_.next();
    if (!event) {
      // Well-formedness ends the pass: nothing after the fault can be read reliably.
      std::string message = event.error().message;
      report(event.error().position, "not-well-formed", std::move(message));
      break;
    }
    switch (event->kind) {
      case XmlEventKind::StartTag: start_element(*event, false); break;
      case XmlEventKind::EmptyTag: start_element(*event, true); break;
      case XmlEventKind::EndTag: end_element(); break;
      case XmlEventKind::Text: character_data(event->text, false); break;
      case XmlEventKind::CData: character_data(event->text, true); break;
      case XmlEventKind::EntityRef:
        entity.clear();
        // A known entity's text goes in as raw text, since it is already replaced. An unknown
        // entity is reported, and the pass goes on.
        if (!append_entity_text(event->name, entity)) {
          report(event->position, "not-well-formed", "unknown entity &" + std::string(event->name) + ";");
          break;
        }
        character_data(entity, true);
        break;
      case XmlEventKind::EndOfInput:
        // stack_ never shrinks, so it is empty only when no element was ever opened.
        if (stack_.empty())
          report(0, "not-well-formed", "the document has no root element");
        finish();
        stopped_ = true;
        break;
    }
  }
  // The sort is stable, so issues at the same offset keep the order in which they were reported.
  std::stable_sort(issues_.begin(), issues_.end(),
                   [](const Issue& a, const Issue& b) { return a.offset < b.offset; });
  // Lines and columns in one walk over the text up to the last place.
  uint64_t line = 1, column = 1, at = 0;
  for (Issue& issue : issues_) {
    // Offsets past the end are clamped. Lines count '\n' bytes; columns count bytes that are not
    // UTF-8 continuation bytes, so a two-byte "é" moves the column by one.
    const uint64_t offset = std::min<uint64_t>(issue.offset, document_.size());
    for (; at < offset; ++at) {
      const auto c = static_cast<unsigned char>(document_[at]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    issue.line = line;
    issue.column = column;
  }
  return std::move(issues_);
}

// Runs one Engine over the document; the issues come back sorted by offset.
std::vector<Issue> validate_document(const Model& model, std::string_view document,
                                     const Options& options) {
  return Engine(model, document, options).run();
}

}  // namespace quorbin::core::validate
