// The in-memory phonebook of the server's tests and the test console, a
// store for the phonebook call-outs (bta_pbs_co_store.h). Objects are
// named by their path's last components ("telecom/pb.vcf", "pb/3.vcf", the
// folder "pb"); a SIM path names nothing here, and every asynchronous
// call-out answers through its call-in before it returns.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "adaptation/bta_co/testing/bta_pbs_co_book.h"
#include "adaptation/bta_co/bta_pbs_co_sql.h"
#include "adaptation/bta_co/bta_pbs_co_store.h"
#include "bta/fs/bta_fs_api.h"
#include "bta/op/bta_op_fmt.h"
#include "platform/log/kvl_trace.h"

namespace {

// Serves the phonebook call-outs from cards held in one mutex-guarded Book, through the function
// table that install() registers. Opening an object renders its whole text at once and files it
// under a new fd; reads then copy that text out from a stored position, and closing erases it. A
// listing works in two stages: the first call filters, sorts and trims card indexes, and each
// later call hands out the next entry. Answers go out after the mutex is released, because a
// call-in that came straight back here would otherwise lock it twice.
struct Book {
  // Types 1 to 5 index this directly; bta_pbs_co_book_set refuses type 0, so slot 0 stays empty.
  std::array<std::vector<tBTA_PBS_CO_CARD>, 6> cards;  // by object type
  UINT16 new_missed = 0;
  std::map<int, std::pair<std::string, size_t>> open;  // fd: the object and the read position
  int next_fd = 100;
  // Indexes into cards[listing_type], not copies of the cards.
  std::vector<size_t> listing;  // the cards of the listing in hand, in order
  size_t listing_at = 0;
  tBTA_PBS_OBJ_TYPE listing_type = 0;
};
std::mutex g_mu;
Book g_book;

// The order is the type numbering: type_of returns the position plus one, so "pb" is 1 and "cch"
// is 5.
const char* const kTypes[] = {"pb", "ich", "och", "mch", "cch"};

tBTA_PBS_OBJ_TYPE type_of(const std::string& s) {
  for (size_t i = 0; i < 5; ++i)
    if (s == kTypes[i]) return tBTA_PBS_OBJ_TYPE(i + 1);
  return BTA_PBS_NONE_OBJ;
}

std::vector<std::string> components(const char* p_path) { return bta_pbs_co_path_components(p_path); }

BOOLEAN on_sim(const std::vector<std::string>& c) { return std::find(c.begin(), c.end(), "SIM1") != c.end(); }

// "pb.vcf" gives "pb" and "3.vcf" gives "3". A name without the suffix, or ".vcf" alone, gives an
// empty string, which make_object turns down.
std::string strip_vcf(const std::string& s) {
  return s.size() > 4 && s.compare(s.size() - 4, 4, ".vcf") == 0 ? s.substr(0, s.size() - 4) : std::string();
}

// The property points into value's own bytes, so the string must outlive the card build. That is
// why vcard() keeps fn and when as named locals.
tBTA_OP_CARD_PROP prop(UINT16 name, const std::string& value) {
  tBTA_OP_CARD_PROP p{};
  p.name = name;
  p.p_data = reinterpret_cast<const UINT8*>(value.data());
  p.len = UINT16(value.size());
  return p;
}

std::string vcard(const tBTA_PBS_CO_CARD& c, UINT8 format) {
  std::string fn = c.name;
  // FN is the structured name made readable: "Doe;Jane;;" becomes "Doe Jane  " and then loses its
  // trailing blanks.
  std::replace(fn.begin(), fn.end(), ';', ' ');
  while (!fn.empty() && fn.back() == ' ') fn.pop_back();
  const std::string when = c.call + ":" + c.call_time;
  std::vector<tBTA_OP_CARD_PROP> props = {prop(BTA_OP_N, c.name), prop(BTA_OP_FN, fn)};
  if (!c.number.empty()) props.push_back(prop(BTA_OP_TEL, c.number));
  if (!c.call.empty()) props.push_back(prop(BTA_OP_CALL_DATETIME, when));
  std::vector<UINT8> buf(4096);
  // Goes in as the buffer's capacity and is used afterwards as the length of the finished card.
  UINT16 len = UINT16(buf.size());
  if (BTA_OpBuildCard(buf.data(), &len, format == 1 ? BTA_OP_VCARD30_FMT : BTA_OP_VCARD21_FMT, props.data(),
                      UINT8(props.size())) != BTA_OP_OK)
    return std::string();
  return std::string(reinterpret_cast<char*>(buf.data()), len);
}

// The object a path names: a whole phonebook object or one card.
BOOLEAN make_object(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS& pp, std::string* out) {
  const std::vector<std::string> c = components(p_path);
  // Two components are the minimum, since the one before the last is read below.
  if (c.size() < 2 || on_sim(c)) return FALSE;
  const std::string last = strip_vcf(c.back());
  if (oper == BTA_PBS_OPER_PULL_PB) {
    const tBTA_PBS_OBJ_TYPE t = type_of(last);
    if (t == BTA_PBS_NONE_OBJ || c[c.size() - 2] != "telecom") return FALSE;
    const auto& cards = g_book.cards[t];
    // The window counts cards, not bytes: with ten cards, offset 2 and count 3 give cards 2, 3 and
    // 4. An offset past the end leaves an empty object, which still opens.
    for (size_t i = pp.start_offset; i < cards.size() && i - pp.start_offset < pp.max_count; ++i)
      *out += vcard(cards[i], pp.format);
    return TRUE;
  }
  const tBTA_PBS_OBJ_TYPE t = type_of(c[c.size() - 2]);
  // Digits only, and at most five of them, so std::stoul below can neither throw nor overflow.
  if (t == BTA_PBS_NONE_OBJ || last.empty() || last.find_first_not_of("0123456789") != std::string::npos ||
      last.size() > 5)
    return FALSE;
  const size_t i = std::stoul(last);
  if (i >= g_book.cards[t].size()) return FALSE;
  *out = vcard(g_book.cards[t][i], pp.format);
  return TRUE;
}

// The handle carries the card's index in its object, not its place in the listing, so pulling
// "7.vcf" finds the same card however the listing was sorted or filtered.
void fill_entry(tBTA_PBS_VCARDLIST* p_entry, size_t index, const tBTA_PBS_CO_CARD& card) {
  *p_entry = tBTA_PBS_VCARDLIST{};
  snprintf(reinterpret_cast<char*>(p_entry->handle), sizeof p_entry->handle, "%zu.vcf", index);
  snprintf(reinterpret_cast<char*>(p_entry->name), sizeof p_entry->name, "%s", card.name.c_str());
}

void book_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params) {
  int fd = -1;
  UINT32 size = 0;
  {
    std::lock_guard<std::mutex> l(g_mu);
    std::string object;
    if (p_path && p_params && make_object(p_path, oper, *p_params, &object)) {
      fd = g_book.next_fd++;
      // The text is complete by now, so the size is exact, and later changes to the cards do not
      // reach an object already open.
      size = UINT32(object.size());
      g_book.open[fd] = {std::move(object), 0};
    }
  }
  if (fd < 0) {
    bta_pbs_ci_open(-1, BTA_PBS_CO_FAIL, 0);
    return;
  }
  bta_pbs_ci_open(fd, BTA_PBS_CO_OK, size);
}

tBTA_PBS_CO_STATUS book_close(int fd) {
  std::lock_guard<std::mutex> l(g_mu);
  return g_book.open.erase(fd) ? BTA_PBS_CO_OK : BTA_PBS_CO_FAIL;
}

void book_read(int fd, tBTA_PBS_OPER, UINT8* p_buf, UINT16 count) {
  UINT16 n = 0;
  BOOLEAN found = FALSE, final = FALSE;
  {
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_book.open.find(fd);
    if (it != g_book.open.end() && p_buf) {
      found = TRUE;
      auto& [data, pos] = it->second;
      // A 1000-byte object read 400 bytes at a time gives 400, 400 and 200. The final flag comes
      // with the last bytes, not with an extra empty read.
      n = UINT16(std::min<size_t>(count, data.size() - pos));
      std::memcpy(p_buf, data.data() + pos, n);
      pos += n;
      final = pos == data.size();
    }
  }
  bta_pbs_ci_read(fd, n, found ? BTA_PBS_CO_OK : BTA_PBS_CO_FAIL, final);
}

void book_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                         tBTA_PBS_VCARDLIST* p_entry) {
  tBTA_PBS_CO_STATUS status = BTA_PBS_CO_OK;
  BOOLEAN final = TRUE;
  {
    std::lock_guard<std::mutex> l(g_mu);
    Book& b = g_book;
    // Only the first call looks at the path and parameters; later calls continue the listing it
    // left behind.
    if (first) {
      b.listing.clear();
      b.listing_at = 0;
      const std::vector<std::string> c = p_path ? components(p_path) : std::vector<std::string>();
      b.listing_type = c.empty() || on_sim(c) ? BTA_PBS_NONE_OBJ : type_of(c.back());
      if (b.listing_type == BTA_PBS_NONE_OBJ || p_params == nullptr) {
        status = BTA_PBS_CO_BAD_PATH;
      } else {
        UINT8 attr = p_params->search_attr;
        if (attr == 2) {
          APPL_TRACE_WARNING("bta_pbs_co_getvlist: search by sound is searched by name");
          attr = 0;
        }
        // A search length of 0 gives an empty value, which is found in every string, so all cards
        // match.
        const std::string value(reinterpret_cast<const char*>(p_params->search_value),
                                std::min<size_t>(p_params->search_len, sizeof p_params->search_value));
        const auto& cards = b.cards[b.listing_type];
        std::vector<size_t> hits;
        for (size_t i = 0; i < cards.size(); ++i)
          if ((attr == 1 ? cards[i].number : cards[i].name).find(value) != std::string::npos) hits.push_back(i);
        // Order 0 keeps index order. The sort is stable, so cards with equal names stay in index
        // order too.
        if (p_params->order != 0)
          std::stable_sort(hits.begin(), hits.end(), [&](size_t x, size_t y) { return cards[x].name < cards[y].name; });
        // Offset and count apply to the sorted hits: hits 4, 1, 7 with offset 1 and count 1 list
        // card 1.
        for (size_t k = p_params->start_offset; k < hits.size() && b.listing.size() < p_params->max_count; ++k)
          b.listing.push_back(hits[k]);
      }
    }
    if (status == BTA_PBS_CO_OK && p_entry) {
      *p_entry = tBTA_PBS_VCARDLIST{};  // an empty handle: nothing more
      if (b.listing_at < b.listing.size()) {
        const size_t i = b.listing[b.listing_at++];
        fill_entry(p_entry, i, b.cards[b.listing_type][i]);
      }
      final = b.listing_at >= b.listing.size();
    }
  }
  bta_pbs_ci_getvlist(status, final);
}

// Both results are zeroed before the type check, so a refused type leaves zeros. The size is
// capped at 65535, where a plain cast would turn 70000 into 4464.
tBTA_PBS_CO_STATUS book_getpbinfo(tBTA_PBS_OPER, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                        UINT16* p_new_missed) {
  std::lock_guard<std::mutex> l(g_mu);
  *p_pb_size = 0;
  *p_new_missed = 0;
  if (obj_type < 1 || obj_type > 5) return BTA_PBS_CO_FAIL;
  *p_pb_size = UINT16(std::min<size_t>(g_book.cards[obj_type].size(), 0xFFFF));
  *p_new_missed = g_book.new_missed;
  return BTA_PBS_CO_OK;
}

// Filling or clearing the book makes it the call-outs' store.
void install() {
  // Static, so the pointer handed over stays valid; the functions must stand in the order of the
  // struct's members.
  static const tBTA_PBS_CO_STORE kBook = {book_open, book_close, book_read, book_getvlist, book_getpbinfo};
  bta_pbs_co_set_store(&kBook);
}

}  // namespace

void bta_pbs_co_book_set(tBTA_PBS_OBJ_TYPE type, const std::vector<tBTA_PBS_CO_CARD>& cards) {
  install();
  if (type < 1 || type > 5) return;
  std::lock_guard<std::mutex> l(g_mu);
  g_book.cards[type] = cards;
}

void bta_pbs_co_book_set_new_missed(UINT16 count) {
  install();
  std::lock_guard<std::mutex> l(g_mu);
  g_book.new_missed = count;
}

void bta_pbs_co_book_clear() {
  install();
  std::lock_guard<std::mutex> l(g_mu);
  // This also ends the listing, zeroes the missed count and starts the fds at 100 again.
  g_book = Book{};
}

int bta_pbs_co_book_open_count() {
  std::lock_guard<std::mutex> l(g_mu);
  return int(g_book.open.size());
}
