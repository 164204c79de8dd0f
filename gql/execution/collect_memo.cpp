/*
 * Keeps the results of field collection, decoded arguments and an operation's data text for one
 * document, so that later executions can reuse them. Root hands out an operation's slot, Keep
 * copies a collected list into a slot, and the kept fields carry slots of their own for the levels
 * below. Writers serialize on one mutex and publish finished objects through atomic pointers with
 * release stores, so FindRoot and KeptData can read without the lock. Collections and arguments
 * count against the memo's budget, data texts against an allowance shared by all memos.
 */
#include "gql/execution/collect_memo.h"

#include <cstring>
#include <new>
#include <utility>

namespace orv::gql {
namespace {

// Fields with sub-selections keep their collections in a slot, fields with
// arguments their decoded arguments.
bool NeedsSlot(const CollectedField& field) {
  return !field.selections.Empty() || !field.field->arguments.empty();
}

// Whether text is a GraphQL name: [_A-Za-z][_0-9A-Za-z]*.
bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // A digit passes only after the first character: "_a1" is a name, "1a" fails at i = 0.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The bytes of data texts all memos keep.
std::atomic<size_t> kept_data_bytes{0};

}  // namespace

CollectMemo::CollectMemo(std::shared_ptr<const Document> document, size_t budget)
    : document_(std::move(document)), budget_(budget) {}

CollectMemo::~CollectMemo() {
  // Most memos keep no data; the count is shared by every thread.
  if (data_bytes_ != 0) kept_data_bytes.fetch_sub(data_bytes_, std::memory_order_relaxed);
}

// Counts and allocates raw storage only. Callers compare the budget first and construct the
// objects themselves.
template <class T>
T* CollectMemo::Make(size_t count) {
  used_ += sizeof(T) * count;
  return static_cast<T*>(memory_.Allocate(sizeof(T) * count, alignof(T)));
}

MergedSelections CollectMemo::Root(const OperationDefinition& operation) {
  MergedSelections root(operation.selections);
  // Fields kept here point into the document the memo holds; an operation of
  // another document gets no slot.
  bool own = false;
  for (const OperationDefinition* candidate : document_->Operations()) {
    own |= candidate == &operation;
  }
  if (!own) return root;
  if (RootSlot* known = FindRoot(operation)) {
    root.slot = &known->slot;
    return root;
  }
  // The lookup above ran without the lock, so another thread may have added this operation since;
  // searching again keeps it to one slot.
  std::lock_guard lock(mutex_);
  RootSlot* head = roots_.load(std::memory_order_relaxed);
  for (RootSlot* known = head; known != nullptr; known = known->next) {
    if (known->operation == &operation) {
      root.slot = &known->slot;
      return root;
    }
  }
  // A document has as many operations as its text has room for; each costs
  // its slot once, within the budget.
  if (used_ + sizeof(RootSlot) > budget_) return root;
  // The node is complete, its next link included, before the release store makes it the head that
  // lock-free readers start from.
  auto* made = new (Make<RootSlot>()) RootSlot{&operation, {}, head};
  roots_.store(made, std::memory_order_release);
  root.slot = &made->slot;
  return root;
}

// Returns the kept copy when there is one, otherwise the caller's own span, which lives only as
// long as the caller's memory. A list that depended on variables leaves an entry without fields,
// marking that this type has to be collected in each execution.
std::span<const CollectedField> CollectMemo::Keep(CollectSlot& slot, const void* type,
                                                  const TypeDefinition* definition,
                                                  std::span<const CollectedField> fields,
                                                  bool read_variables) {
  if (full_.load(std::memory_order_relaxed)) return fields;
  std::lock_guard lock(mutex_);
  if (const CollectEntry* known = slot.Find(type, definition)) {
    return known->per_execution ? fields : known->fields;
  }
  // Adds up the whole cost before anything is allocated, so a list is kept entirely or not at all.
  // A field "id" without arguments or sub-selections adds sizeof(CollectedField) + 2 + 4 bytes.
  size_t needed = sizeof(CollectEntry);
  if (!read_variables) {
    for (const CollectedField& field : fields) {
      needed += sizeof(CollectedField) + field.ResponseKey().size() + 4;
      if (NeedsSlot(field)) needed += sizeof(CollectSlot);
      for (const MoreSelections* more = field.selections.rest; more != nullptr; more = more->next) {
        needed += sizeof(MoreSelections);
      }
    }
  }
  // Alignment padding is not counted; the budget is a bound, not a measure.
  if (used_ + needed > budget_) {
    // Nothing here resets the flag: after one refusal, later calls return early without the lock,
    // even for lists that would still fit.
    full_.store(true, std::memory_order_relaxed);
    return fields;
  }
  auto* entry = new (Make<CollectEntry>()) CollectEntry{
      type, definition, {}, read_variables, slot.entries.load(std::memory_order_relaxed)};
  if (!read_variables && !fields.empty()) {
    CollectedField* kept = Make<CollectedField>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const CollectedField& field = fields[i];
      auto* copy = new (&kept[i]) CollectedField();
      copy->field = field.field;
      copy->definition = field.definition;
      copy->selections.first = field.selections.first;
      const MoreSelections** link = nullptr;
      for (const MoreSelections* more = field.selections.rest; more != nullptr; more = more->next) {
        // The chain nodes are copied because the originals live in the memory the caller collected
        // into; the selection sets they refer to belong to the document.
        auto* node = new (Make<MoreSelections>()) MoreSelections{more->selections, nullptr};
        if (link == nullptr) {
          copy->selections.rest = node;
        } else {
          *link = node;
        }
        link = &node->next;
        copy->last = node;
      }
      if (NeedsSlot(field)) copy->selections.slot = new (Make<CollectSlot>()) CollectSlot();
      if (std::string_view key = field.ResponseKey(); IsName(key)) {
        // The four extra bytes are the comma, two quotes and the colon: "id" becomes ,"id": with 6
        // bytes.
        char* text = Make<char>(key.size() + 4);
        text[0] = ',';
        text[1] = '"';
        std::memcpy(text + 2, key.data(), key.size());
        text[key.size() + 2] = '"';
        text[key.size() + 3] = ':';
        copy->key_text = std::string_view(text, key.size() + 4);
      }
    }
    entry->fields = {kept, fields.size()};
  }
  slot.entries.store(entry, std::memory_order_release);
  return read_variables ? fields : entry->fields;
}

// Takes ownership of value in every outcome. The caller must go on with the returned pointer: the
// value kept earlier, this one, or null when the budget refused it and it was destroyed.
const void* CollectMemo::KeepArguments(CollectSlot& slot, void* value, void (*destroy)(void*),
                                       size_t size) {
  std::unique_lock lock(mutex_);
  if (const void* known = slot.arguments.load(std::memory_order_relaxed)) {
    // The lock is released first so that the caller's destroy function does not run under the
    // mutex.
    lock.unlock();
    destroy(value);
    return known;
  }
  constexpr size_t kOwning = support::Arena::Footprint<Owned>();
  if (full_.load(std::memory_order_relaxed) || used_ + size + kOwning > budget_) {
    full_.store(true, std::memory_order_relaxed);
    lock.unlock();
    destroy(value);
    return nullptr;
  }
  try {
    memory_.New<Owned>(value, destroy);
  } catch (...) {
    lock.unlock();
    destroy(value);
    throw;
  }
  used_ += size + kOwning;
  slot.arguments.store(value, std::memory_order_release);
  return value;
}

CollectMemo::RootSlot* CollectMemo::FindRoot(const OperationDefinition& operation) const {
  for (RootSlot* known = roots_.load(std::memory_order_acquire); known != nullptr;
       known = known->next) {
    if (known->operation == &operation) return known;
  }
  return nullptr;
}

const std::string* CollectMemo::KeptData(const OperationDefinition& operation) const {
  const RootSlot* root = FindRoot(operation);
  return root != nullptr ? root->data.load(std::memory_order_acquire) : nullptr;
}

void CollectMemo::KeepData(const OperationDefinition& operation, std::string data) {
  RootSlot* root = FindRoot(operation);
  if (root == nullptr || root->data.load(std::memory_order_acquire) != nullptr) return;
  const size_t size = data.size();
  // Reserves first and checks after, so concurrent memos cannot pass the allowance together. With
  // an allowance of 100 and 90 taken, a text of 20 reaches 110 and its 20 are given back.
  if (kept_data_bytes.fetch_add(size, std::memory_order_relaxed) + size > kDataAllowance) {
    kept_data_bytes.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  std::lock_guard lock(mutex_);
  // Another thread may have stored its text since the check above; the first one stays, and this
  // reservation is returned.
  if (root->data.load(std::memory_order_relaxed) != nullptr) {
    kept_data_bytes.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  // Records this memo's share of the global count, which the destructor subtracts.
  data_bytes_ += size;
  root->data.store(memory_.New<std::string>(std::move(data)), std::memory_order_release);
}

size_t CollectMemo::Used() const {
  // used_ changes under the mutex, so reading it takes the lock too. Data texts are not included.
  std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace orv::gql
