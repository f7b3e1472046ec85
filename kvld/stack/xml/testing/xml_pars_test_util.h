// Test helper: feeds a document to the parser in pieces (each in a buffer
// of its own exact size) and records the events that stand: events since
// the last checkpoint are dropped when the parser keeps or stops (it
// reports them again), and kept at a checkpoint or at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stack/xml/xml_pars_api.h"

namespace xml_test {

struct Recorder {
  std::vector<std::string> done, pending;
  std::string elem;
  bool last = false;       // the piece being parsed is the object's last
  int stop_at = -1;        // refuse the attribute event with this index once
  int attrs = 0;
  std::vector<int> events;

  static std::string str(const tXML_STR& s) { return s.len ? std::string(s.p, s.len) : std::string(); }
  static std::string qname(const tXML_EVENT_DATA* d) {
    return d->prefix.len ? str(d->prefix) + ":" + str(d->name) : str(d->name);
  }
  static BOOLEAN cback(UINT8 ev, tXML_EVENT_DATA* d, void* u) {
    Recorder* r = static_cast<Recorder*>(u);
    r->events.push_back(ev);
    switch (ev) {
      case XML_ELEMENT_START:
        r->elem = qname(d);
        r->pending.push_back("S " + r->elem);
        break;
      case XML_ATTRIBUTE:
        if (r->attrs++ == r->stop_at) return FALSE;
        r->pending.push_back("A " + qname(d) + "=" + str(d->value));
        break;
      case XML_START_TAG_END:
        if (d->empty) r->pending.push_back("E " + r->elem);
        break;
      case XML_CHAR_DATA: r->pending.push_back("T " + str(d->text)); break;
      case XML_END_TAG: r->pending.push_back("E " + qname(d)); break;
      case XML_CHECKPOINT:
        r->done.insert(r->done.end(), r->pending.begin(), r->pending.end());
        r->pending.clear();
        break;
      case XML_PARTIAL: r->pending.clear(); break;
      case XML_PARSE_END: return r->last;
      default: break;
    }
    return TRUE;
  }
  std::vector<std::string> finish() {
    done.insert(done.end(), pending.begin(), pending.end());
    pending.clear();
    return done;
  }
};

struct Run {
  std::vector<std::string> events;
  std::vector<tXML_RESULT> results;
};

// Parses doc split at the given offsets with a work area of wa bytes.
inline Run parse_split(const std::string& doc, const std::vector<size_t>& cuts, UINT16 wa, int stop_at = -1) {
  tXML_MUL_STATE st;
  Recorder rec;
  rec.stop_at = stop_at;
  XML_InitPars(&st, &Recorder::cback, &rec);
  std::unique_ptr<char[]> area(new char[wa]);
  st.last_bfr = {area.get(), wa};
  Run run;
  std::vector<size_t> at = cuts;
  at.push_back(doc.size());
  size_t from = 0;
  for (size_t i = 0; i < at.size(); i++) {
    size_t n = at[i] - from;
    std::unique_ptr<char[]> piece(new char[n ? n : 1]);
    doc.copy(piece.get(), n, from);
    tXML_MUL_INPUT in{0, piece.get(), piece.get() + n};
    rec.last = i + 1 == at.size();
    tXML_RESULT r;
    int guard = 0;
    do {
      r = XML_MulParse(&st, &in);
      run.results.push_back(r);
      if (r == XML_NO_PROP) rec.pending.clear();  // reported again from the statement
    } while (r == XML_NO_PROP && ++guard < 100);
    from = at[i];
  }
  run.events = rec.finish();
  return run;
}

}  // namespace xml_test
