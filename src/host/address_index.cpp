// The address index: linear probing over a table at least twice the entries,
// with deletion by moving the later members of a cluster back, so that every
// entry of a key stays between the key's home slot and the next free one.
#include "host/address_index.h"

#include <new>

namespace tarn {
namespace {

uint32_t Home(const AddressIndex& index, uint32_t key) {
  // Fibonacci hashing, the product's top bits: consecutive addresses land
  // far apart.
  return (key * 2654435769u) >> index.shift;
}

}  // namespace

bool CreateAddressIndex(AddressIndex& index, uint32_t entries) {
  DestroyAddressIndex(index);
  uint32_t size = 16;
  uint32_t bits = 4;
  while (size < entries * 2ull) {
    size *= 2;
    bits += 1;
  }
  index.slots = new (std::nothrow) AddressIndex::Slot[size]();
  index.keyOf = new (std::nothrow) uint32_t[entries + 1]();
  index.indexed = new (std::nothrow) uint8_t[entries + 1]();
  if (index.slots == nullptr || index.keyOf == nullptr || index.indexed == nullptr) {
    DestroyAddressIndex(index);
    return false;
  }
  index.mask = size - 1;
  index.shift = 32 - bits;
  index.entries = entries;
  return true;
}

void DestroyAddressIndex(AddressIndex& index) {
  delete[] index.slots;
  delete[] index.keyOf;
  delete[] index.indexed;
  index = AddressIndex{};
}

void IndexAdd(AddressIndex& index, uint32_t key, uint32_t entry) {
  if (!IndexReady(index) || entry >= index.entries) return;
  IndexRemove(index, entry);
  uint32_t i = Home(index, key);
  while (index.slots[i].entry != 0) i = (i + 1) & index.mask;
  index.slots[i] = {key, entry + 1};
  index.keyOf[entry] = key;
  index.indexed[entry] = 1;
}

void IndexRemove(AddressIndex& index, uint32_t entry) {
  if (!IndexReady(index) || entry >= index.entries || index.indexed[entry] == 0) return;
  index.indexed[entry] = 0;
  uint32_t i = Home(index, index.keyOf[entry]);
  while (index.slots[i].entry != entry + 1) i = (i + 1) & index.mask;
  // Backward shift: a later member of the cluster moves into the hole when
  // its home does not lie between the hole and itself.
  uint32_t hole = i;
  for (uint32_t j = (hole + 1) & index.mask; index.slots[j].entry != 0; j = (j + 1) & index.mask) {
    const uint32_t home = Home(index, index.slots[j].key);
    const bool homeBetween = ((j - home) & index.mask) < ((j - hole) & index.mask);
    if (!homeBetween) {
      index.slots[hole] = index.slots[j];
      hole = j;
    }
  }
  index.slots[hole] = {0, 0};
}

uint32_t IndexFirst(const AddressIndex& index, uint32_t key) {
  if (!IndexReady(index)) return kNoEntry;
  uint32_t first = kNoEntry;
  for (uint32_t i = Home(index, key); index.slots[i].entry != 0; i = (i + 1) & index.mask) {
    const AddressIndex::Slot& slot = index.slots[i];
    if (slot.key == key && slot.entry - 1 < first) first = slot.entry - 1;
  }
  return first;
}

}  // namespace tarn
