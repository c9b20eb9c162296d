// score-notes REFERENCE.csv ESTIMATE.csv: prints "onset P R F matched" and
// "offset P R F matched" for two note lists (onset_s,offset_s,midi_pitch
// first); check_scorer.py compares it with mir_eval.

#include <cstdio>

#include "bench/pipeline/note_scoring.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: score-notes REFERENCE.csv ESTIMATE.csv\n");
    return 2;
  }
  const auto ref = mln::bench::read_note_csv(argv[1]);
  const auto est = mln::bench::read_note_csv(argv[2]);
  if (!ref || !est) {
    std::fprintf(stderr, "score-notes: cannot read the lists\n");
    return 1;
  }
  for (bool offsets : {false, true}) {
    const auto s = mln::bench::score_notes(*ref, *est, offsets);
    std::printf("%s %.9f %.9f %.9f %zu\n", offsets ? "offset" : "onset", s.precision, s.recall, s.f, s.matched);
  }
  return 0;
}
