// The incremental XML parser. Reads are bounded by the end of the piece
// and by the work area's fill; nothing behind either is ever read. When
// a call begins with kept text, a name, value or text that the kept text
// ends inside goes on in the work area (the piece's characters taken in
// behind it while it has room), so that every token lies in one buffer;
// one that outgrows the work area ends the call with XML_ERR.
#include "stack/xml/xml_pars_api.h"

#include <cstdint>
#include <cstring>

#include "platform/log/kvl_trace.h"

#define XML_TRACE_LAYER 0x10
#define XML_DEBUG(...) LogMsg(TRACE_WORD(XML_TRACE_LAYER, 0, TRACE_TYPE_DEBUG), __VA_ARGS__)

namespace {

enum : UINT8 { TOK_NONE = 0, TOK_NAME = 1, TOK_VALUE = 2 };

unsigned lo32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

bool in_wa(const tXML_MUL_STATE* st, const char* p) {
  return st->last_bfr.p && p >= st->last_bfr.p && p <= st->last_bfr.p + st->wa_len;
}

void set_res(tXML_MUL_STATE* st, tXML_RESULT r) {
  tXML_RESULT& cur = st->pars_res;
  if (cur == XML_NO_PROP) return;
  bool take = false;
  switch (r) {
    case XML_WARNING: take = cur == XML_SUCCESS; break;
    case XML_NO_PROP:
    case XML_ERR: take = cur == XML_SUCCESS || cur == XML_WARNING; break;
    case XML_NO_END: take = cur == XML_SUCCESS || cur == XML_WARNING || cur == XML_ERR; break;
    default: break;
  }
  if (take) cur = r;
}

tXML_STR* active_tok(tXML_MUL_STATE* st) {
  return st->active == TOK_NAME ? &st->name : st->active == TOK_VALUE ? &st->value : nullptr;
}

// Where the current character lies (the end of the input after a failed read).
char* cur_pos(tXML_MUL_STATE* st) { return st->fetch ? st->p_cur - 1 : st->p_cur; }

BOOLEAN xml_fetch1(tXML_MUL_STATE* st) {
  if (tXML_STR* t = active_tok(st)) {
    if (t->len == 0xFFFF) st->overflow = TRUE, st->fetch = 0;  // its length would not fit
    t->len++;
  }
  if (!st->fetch) {
    st->curr = 0;
    return FALSE;
  }
  if (st->in_wa) {
    char* wa = st->last_bfr.p;
    if (st->p_cur < wa + st->wa_len) {
      st->curr = *st->p_cur++;
      st->used_last_bfr = static_cast<UINT16>(wa + st->wa_len - st->p_cur);
      return TRUE;
    }
    // A name, value or text begun in the kept text goes on there.
    if (st->active && st->wa_len + 1 < st->last_bfr.size && st->p_piece < st->p_end) {
      wa[st->wa_len++] = *st->p_piece++;
      wa[st->wa_len] = 0;
      st->curr = *st->p_cur++;
      st->used_last_bfr = 0;
      return TRUE;
    }
    tXML_STR* t = active_tok(st);
    if (t && st->p_piece < st->p_end && in_wa(st, t->p)) {
      st->overflow = TRUE;  // the token would continue in another buffer
      st->fetch = 0;
      st->curr = 0;
      return FALSE;
    }
    st->in_wa = FALSE;
    st->used_last_bfr = 0;
    st->p_cur = st->p_piece;
  }
  if (st->p_cur < st->p_end) {
    st->curr = *st->p_cur++;
    return TRUE;
  }
  st->fetch = 0;
  st->curr = 0;
  return FALSE;
}

BOOLEAN xml_get_next(tXML_MUL_STATE* st, UINT8 mode) {
  if (!xml_fetch1(st)) return FALSE;
  while (mode == 1 && is_blank(st->curr))
    if (!xml_fetch1(st)) return FALSE;
  return TRUE;
}

// Reads over blanks unless the current character is none.
BOOLEAN skip_blanks(tXML_MUL_STATE* st) { return is_blank(st->curr) ? xml_get_next(st, 1) : TRUE; }

void start_tok(tXML_MUL_STATE* st, UINT8 which) {
  tXML_STR* t = which == TOK_NAME ? &st->name : &st->value;
  t->p = cur_pos(st);
  t->len = 0;
  st->active = which;
}

// Reads until the whole text has matched; the current character is then
// the one behind it (none when the input ends right there).
BOOLEAN xml_find_str(tXML_MUL_STATE* st, const char* text) {
  const size_t n = std::strlen(text);
  char seen[8] = {};
  size_t m = 0;  // characters of text matched
  for (;;) {
    if (!xml_fetch1(st)) return FALSE;
    if (st->curr == text[m]) {
      seen[m++] = st->curr;
      if (m == n) {
        xml_fetch1(st);
        return TRUE;
      }
      continue;
    }
    // Longest end of what was seen plus this character that begins the text.
    seen[m++] = st->curr;
    size_t k = m;
    while (k > 0 && std::memcmp(seen + (m - k), text, k) != 0) k--;
    std::memmove(seen, seen + (m - k), k);
    m = k;
  }
}

// Copies the text of a token into the resolving area with references
// replaced; calls emit for each full area and for the rest. FALSE when
// emit refuses.
template <typename Emit>
BOOLEAN resolve_into(tXML_MUL_STATE* st, const char* p, UINT16 len, Emit emit) {
  char* out = st->refs;
  UINT16 n = 0;
  for (UINT16 i = 0; i < len;) {
    if (n + 4 > XML_LAST_BFR_MAX) {
      if (!emit(out, n)) return FALSE;
      n = 0;
    }
    if (p[i] == '&') {
      const void* semi = std::memchr(p + i + 1, ';', len - i - 1);
      if (semi) {
        const char* nm = p + i + 1;
        UINT16 nl = static_cast<UINT16>(static_cast<const char*>(semi) - nm);
        char rep[4];
        int rn = -1;
        auto is = [&](const char* w) { return nl == std::strlen(w) && std::memcmp(nm, w, nl) == 0; };
        if (is("lt")) rep[0] = '<', rn = 1;
        else if (is("gt")) rep[0] = '>', rn = 1;
        else if (is("amp")) rep[0] = '&', rn = 1;
        else if (is("apos")) rep[0] = '\'', rn = 1;
        else if (is("quot")) rep[0] = '"', rn = 1;
        else if (nl >= 2 && nm[0] == '#') {
          bool hex = nm[1] == 'x';
          UINT16 k = hex ? 2 : 1;
          uint32_t v = 0;
          bool good = k < nl;
          for (; good && k < nl; k++) {
            char c = nm[k];
            int d = c >= '0' && c <= '9' ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
            if (d < 0) good = false;
            else v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            if (v > 0x10FFFF) good = false;
          }
          if (good && (v < 0xD800 || v > 0xDFFF)) {
            if (v == 0) rn = 0;
            else if (v < 0x80) rep[0] = static_cast<char>(v), rn = 1;
            else if (v < 0x800) rep[0] = static_cast<char>(0xC0 | (v >> 6)), rep[1] = static_cast<char>(0x80 | (v & 0x3F)), rn = 2;
            else if (v < 0x10000)
              rep[0] = static_cast<char>(0xE0 | (v >> 12)), rep[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
              rep[2] = static_cast<char>(0x80 | (v & 0x3F)), rn = 3;
            else
              rep[0] = static_cast<char>(0xF0 | (v >> 18)), rep[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F)),
              rep[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F)), rep[3] = static_cast<char>(0x80 | (v & 0x3F)),
              rn = 4;
          }
        }
        if (rn >= 0) {
          std::memcpy(out + n, rep, static_cast<size_t>(rn));
          n = static_cast<UINT16>(n + rn);
          i = static_cast<UINT16>(i + nl + 2);
          continue;
        }
        // Not a reference: left as it stands, up to its semicolon.
        while (i < len && p[i] != ';') {
          if (n + 1 > XML_LAST_BFR_MAX) {
            if (!emit(out, n)) return FALSE;
            n = 0;
          }
          out[n++] = p[i++];
        }
        continue;
      }
    }
    out[n++] = p[i++];
  }
  return n == 0 ? TRUE : emit(out, n);
}

BOOLEAN has_ref(const tXML_STR& t) { return t.len && std::memchr(t.p, '&', t.len) != nullptr; }

BOOLEAN cback(tXML_MUL_STATE* st, UINT8 ev) { return st->cback(ev, &st->event_data, st->p_usr_data); }

// Resolves the value token; FALSE when it does not fit the resolving area.
BOOLEAN xml_resolve_refs(tXML_MUL_STATE* st) {
  if (!has_ref(st->value)) return TRUE;
  int chunks = 0;
  tXML_STR out{};
  BOOLEAN ok = resolve_into(st, st->value.p, st->value.len, [&](char* p, UINT16 n) {
    out = {p, n};
    return ++chunks == 1;
  });
  if (!ok) return FALSE;
  st->value = chunks ? out : tXML_STR{st->refs, 0};
  return TRUE;
}

BOOLEAN xml_read_name(tXML_MUL_STATE* st) {
  st->prefix = {nullptr, 0};
  start_tok(st, TOK_NAME);
  for (;;) {
    char c = st->curr;
    if (c == ':' || c == '=' || c == '/' || c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (c != ':') break;
      st->active = TOK_NONE;
      if (st->name.len) st->prefix = st->name;
      if (!xml_fetch1(st)) return FALSE;
      start_tok(st, TOK_NAME);
      continue;
    }
    if (!xml_fetch1(st)) {
      st->active = TOK_NONE;
      return FALSE;
    }
  }
  st->active = TOK_NONE;
  return TRUE;
}

BOOLEAN xml_attributes(tXML_MUL_STATE* st) {
  for (;;) {
    if (!skip_blanks(st)) return FALSE;
    if (st->curr == '=') return FALSE;
    if (st->curr == '>' || st->curr == '/') return TRUE;
    if (!xml_read_name(st)) return FALSE;
    tXML_STR prefix = st->prefix, name = st->name;
    if (!skip_blanks(st) || st->curr != '=') return FALSE;
    if (!xml_fetch1(st) || !skip_blanks(st)) return FALSE;
    if (st->curr != '"' && st->curr != '\'') return FALSE;
    char q = st->curr;
    if (!xml_fetch1(st)) return FALSE;
    start_tok(st, TOK_VALUE);
    while (st->curr != q)
      if (!xml_fetch1(st)) {
        st->active = TOK_NONE;
        return FALSE;
      }
    st->active = TOK_NONE;
    if (!xml_resolve_refs(st)) return FALSE;
    tXML_EVENT_DATA& ed = st->event_data;
    ed.prefix = prefix;
    ed.name = name;
    ed.value = st->value;
    if (!cback(st, XML_ATTRIBUTE)) {
      set_res(st, XML_NO_PROP);
      return FALSE;
    }
    if (!xml_fetch1(st)) return FALSE;
  }
}

BOOLEAN xml_tag_elem(tXML_MUL_STATE* st) {
  if (!xml_read_name(st) || st->name.len == 0) return FALSE;
  tXML_EVENT_DATA& ed = st->event_data;
  ed.prefix = st->prefix;
  ed.name = st->name;
  ed.value = {st->p_tag, 0};
  if (!cback(st, XML_ELEMENT_START)) {
    set_res(st, XML_NO_PROP);
    return FALSE;
  }
  if (is_blank(st->curr) && !xml_attributes(st)) return FALSE;
  BOOLEAN empty = FALSE;
  if (st->curr == '/') {
    empty = TRUE;
    if (!xml_fetch1(st)) return FALSE;
  }
  if (st->curr != '>') return FALSE;
  xml_fetch1(st);
  ed.empty = empty;
  if (!cback(st, XML_START_TAG_END)) {
    set_res(st, XML_NO_PROP);
    return FALSE;
  }
  st->p_last_stm = cur_pos(st);
  cback(st, XML_CHECKPOINT);
  return TRUE;
}

// "<!" read, the current character being the "!".
BOOLEAN xml_ex_elem(tXML_MUL_STATE* st, BOOLEAN decl_ok) {
  if (!xml_fetch1(st)) return FALSE;
  if (st->curr == '-') {
    if (!xml_fetch1(st) || st->curr != '-') return FALSE;
    return xml_find_str(st, "-->");
  }
  if (st->curr == '[') {
    for (const char* c = "CDATA["; *c; c++)
      if (!xml_fetch1(st) || st->curr != *c) return FALSE;
    if (!xml_find_str(st, "]]>")) return FALSE;
    set_res(st, XML_WARNING);
    return TRUE;
  }
  if (!decl_ok) return FALSE;
  char q = 0;
  for (;;) {
    if (q) {
      if (st->curr == q) q = 0;
    } else if (st->curr == '"' || st->curr == '\'') {
      q = st->curr;
    } else if (st->curr == '<') {
      break;
    }
    if (!xml_fetch1(st)) return FALSE;
  }
  set_res(st, XML_WARNING);
  return TRUE;
}

BOOLEAN report_text(tXML_MUL_STATE* st) {
  tXML_EVENT_DATA& ed = st->event_data;
  auto emit = [&](char* p, UINT16 n) {
    ed.text = {p, n};
    ed.text_flag = 1;
    if (cback(st, XML_CHAR_DATA)) return TRUE;
    set_res(st, XML_NO_PROP);
    return FALSE;
  };
  if (!has_ref(st->value)) return emit(st->value.p, st->value.len);
  return resolve_into(st, st->value.p, st->value.len, emit);
}

BOOLEAN xml_elems(tXML_MUL_STATE* st, BOOLEAN ok) {
  while (ok) {
    if (!skip_blanks(st)) return TRUE;
    BOOLEAN after_text = FALSE;
    if (st->curr != '<') {
      start_tok(st, TOK_VALUE);
      while (st->curr != '<')
        if (!xml_fetch1(st)) break;
      st->active = TOK_NONE;
      if (st->overflow) {
        ok = FALSE;
        break;
      }
      BOOLEAN ended = st->fetch == 0;
      while (st->value.len && is_blank(st->value.p[st->value.len - 1])) st->value.len--;
      if (st->value.len && !report_text(st)) {
        ok = FALSE;
        break;
      }
      if (ended) return TRUE;
      after_text = TRUE;
    }
    if (!after_text) {
      st->p_last_stm = st->p_tag = cur_pos(st);
      cback(st, XML_CHECKPOINT);
    }
    if (!xml_fetch1(st)) {
      ok = FALSE;
      break;
    }
    if (st->curr == '/') {
      if (!xml_fetch1(st) || !xml_read_name(st)) {
        ok = FALSE;
        break;
      }
      tXML_EVENT_DATA& ed = st->event_data;
      ed.prefix = st->prefix;
      ed.name = st->name;
      if (!cback(st, XML_END_TAG)) {
        set_res(st, XML_NO_PROP);
        ok = FALSE;
        break;
      }
      if (!skip_blanks(st) || st->curr != '>') {
        ok = FALSE;
        break;
      }
      // The end tag is complete only with its ">": a cut before it parses
      // the whole end tag again, never a second time once reported.
      xml_fetch1(st);
      st->p_last_stm = cur_pos(st);
      cback(st, XML_CHECKPOINT);
    } else if (st->curr == '!') {
      ok = xml_ex_elem(st, FALSE);
    } else if (st->curr == '?') {
      ok = xml_find_str(st, "?>");
      if (ok) set_res(st, XML_WARNING);
    } else {
      ok = xml_tag_elem(st);
    }
  }
  set_res(st, XML_ERR);
  XML_DEBUG("xml_elems prev_ok:%d", ok);
  return FALSE;
}

// Keeps the text from the restart point to the end of the input for the
// next call when it fits the work area.
BOOLEAN keep_partial(tXML_MUL_STATE* st) {
  char* from = st->p_last_stm;
  if (!from || !st->last_bfr.p || st->overflow) return FALSE;
  UINT16 a = 0, b = 0;
  const char* pa = nullptr;
  const char* pb = nullptr;
  if (in_wa(st, from)) {
    if (st->in_wa) return FALSE;
    pa = from;
    a = static_cast<UINT16>(st->last_bfr.p + st->wa_len - from);
    pb = st->p_piece;
    b = static_cast<UINT16>(st->p_end - st->p_piece);
  } else if (from >= st->p_begin && from < st->p_end) {
    pb = from;
    b = static_cast<UINT16>(st->p_end - from);
  } else {
    return FALSE;
  }
  UINT32 total = UINT32(a) + b;
  if (total == 0 || total >= st->last_bfr.size || total >= XML_LAST_BFR_MAX) return FALSE;
  if (a) std::memcpy(st->keep, pa, a);
  if (b) std::memcpy(st->keep + a, pb, b);
  st->keep_len = static_cast<UINT16>(total);
  st->keep_res = st->pars_res;
  st->keep_bfr = st->last_bfr.p;
  XML_DEBUG("Store partial data\n");
  cback(st, XML_PARTIAL);
  set_res(st, XML_NO_END);
  return TRUE;
}

tXML_RESULT xml_stop(tXML_MUL_STATE* st, BOOLEAN failed) {
  if (st->pars_res == XML_NO_PROP) {
    st->p_cur = st->p_last_stm;
    st->event_data.res = XML_NO_PROP;
    st->event_data.p_last_stm = st->p_last_stm;
    XML_DEBUG("p_st->p_cur:x%x (last_stm)", lo32(st->p_cur));
    cback(st, XML_PARTIAL);
    return XML_NO_PROP;
  }
  // Only a statement that the end of the piece cut is kept; a syntax
  // error with input behind it stays an error.
  if ((st->fetch || !keep_partial(st)) && (failed || st->overflow)) set_res(st, XML_ERR);
  return st->pars_res;
}

// The prolog: TRUE when the first element's name is the current character.
BOOLEAN xml_prolog(tXML_MUL_STATE* st) {
  for (;;) {
    while (st->curr != '<')
      if (!xml_fetch1(st)) return FALSE;
    st->p_last_stm = cur_pos(st);
    BOOLEAN done;
    if (!xml_fetch1(st)) {
      done = FALSE;
    } else if (st->curr == '?') {
      done = xml_find_str(st, "?>");
      if (done) set_res(st, XML_WARNING);
    } else if (st->curr == '!') {
      done = xml_ex_elem(st, TRUE);
    } else if (st->curr == '/') {
      set_res(st, XML_ERR);
      continue;
    } else {
      st->status = 1;
      XML_DEBUG("XML_MulParse end while");
      return TRUE;
    }
    if (!done) {
      if (!st->fetch) {
        if (!keep_partial(st)) set_res(st, XML_ERR);
        return FALSE;
      }
      set_res(st, XML_ERR);
    }
  }
}

}  // namespace

void XML_InitPars(tXML_MUL_STATE* p_st, tXML_CBACK cback, void* p_usr_data) {
  if (!p_st) return;
  std::memset(static_cast<void*>(p_st), 0, sizeof *p_st);
  p_st->cback = cback;
  p_st->p_usr_data = p_usr_data;
}

tXML_RESULT XML_MulParse(tXML_MUL_STATE* st, tXML_MUL_INPUT* in) {
  if (!st || !in || !st->cback || !in->p_begin || in->p_end < in->p_begin) return XML_ERR;
  if (st->last_bfr.size > XML_LAST_BFR_MAX || (st->last_bfr.size && !st->last_bfr.p)) return XML_ERR;
  const tXML_RESULT prev = st->pars_res;
  const BOOLEAN resume = st->status > 0 && prev == XML_NO_PROP && st->p_last_stm && in->p_begin == st->p_begin;
  char* restart = st->p_last_stm;
  st->fetch = 1;
  st->usr = in->usr;
  if (!resume) {
    st->p_begin = in->p_begin;
    st->p_end = in->p_end;
    st->p_piece = in->p_begin;
  }
  st->p_tag = nullptr;
  st->p_last_stm = nullptr;
  st->pars_res = XML_SUCCESS;
  st->active = TOK_NONE;
  st->name.len = st->value.len = st->prefix.len = 0;
  st->overflow = FALSE;
  XML_DEBUG("XML_MulParse status:%d, pars_res: %d, begin:%x, end:x%x", st->status, prev, lo32(st->p_begin),
            lo32(st->p_end));

  if (resume) {
    st->in_wa = in_wa(st, restart) && restart < st->last_bfr.p + st->wa_len;
    st->p_cur = restart;
    st->p_last_stm = restart;
    xml_fetch1(st);
  } else if (st->keep_len && st->last_bfr.p && st->keep_len < st->last_bfr.size) {
    char* wa = st->last_bfr.p;
    std::memcpy(wa, st->keep, st->keep_len);
    wa[st->keep_len] = 0;
    st->wa_len = st->used_last_bfr = st->keep_len;
    st->in_wa = TRUE;
    st->p_cur = wa;
    UINT16 copied = st->keep_len;
    st->keep_len = 0;
    XML_DEBUG("retrieved PARTIAL data = [%s]\n", wa);
    xml_fetch1(st);
    tXML_EVENT_DATA& ed = st->event_data;
    ed.res = st->keep_res;
    ed.p_begin = st->p_begin;
    ed.p_bfr = wa;
    ed.copied = copied;
    cback(st, XML_COPY);
  } else {
    st->keep_len = 0;
    if (st->in_wa && st->used_last_bfr) {
      // Unread text of the work area from a call that stopped inside it.
      st->in_wa = FALSE;
      st->wa_len = st->used_last_bfr = 0;
      st->pars_res = XML_NO_MEM;
      return XML_NO_MEM;
    }
    st->in_wa = FALSE;
    st->wa_len = st->used_last_bfr = 0;
    st->p_cur = st->p_begin;
    xml_fetch1(st);
  }
  XML_DEBUG("p_st->p_cur:x%x", lo32(st->p_cur));
  if (!st->fetch) return st->pars_res;

  if (st->status == 0 && !xml_prolog(st)) return st->pars_res;
  if (st->status == 1) {
    st->p_last_stm = cur_pos(st);
    BOOLEAN ok = xml_tag_elem(st);
    XML_DEBUG("XML_MulParse exit xml_tag_elem");
    if (!ok) {
      if (cback(st, XML_PARSE_END)) {
        set_res(st, XML_ERR);
        return st->pars_res;
      }
      return xml_stop(st, TRUE);
    }
  } else {
    XML_DEBUG("XML_MulParse exit xml_tag_elem");
  }
  st->status = 2;
  if (!st->fetch) return st->pars_res;
  // Content at the begin of the piece (or of the kept text) is a statement
  // begun there: text cut by the end of this piece is kept whole.
  if (!st->p_last_stm) st->p_last_stm = cur_pos(st);
  BOOLEAN ok = xml_elems(st, TRUE);
  if (cback(st, XML_PARSE_END) && ok) {
    st->status = 3;
    return st->pars_res;
  }
  return xml_stop(st, !ok);
}
