#!/usr/bin/python3
"""Writes oracle.json: the token ids that tokenizer.json must give for a table
of texts, derived from sentencepiece's own encoder on the same model.

Each case has
  "text"  the input,
  "ids"   the expected ids with the post-processor's <s> (0) and </s> (2), for
          an input limit of 512 ids,
  "whitespace_split_ids" the ids for the variant whose pre-tokenizer is
          Sequence[WhitespaceSplit, Metaspace],
  "note"  how the ids were derived.

Id mapping: the model's ids shifted by the fairseq offset of 1, except the
model's <unk> (0), which is <unk> (3) in the tokenizer.json vocabulary.

Where the Hugging Face pipeline (Precompiled + Replace(" {2,}" -> " ") +
Metaspace, added tokens, graphemes) differs from sentencepiece's own
normaliser, the case says how its ids follow from sentencepiece's ids of
other texts:
  - sentencepiece drops white space at the end of a text; the HF pipeline
    keeps one " " there, which Metaspace turns into a token "▁" of its own;
  - a text of nothing but white space is "▁" for HF, nothing for sentencepiece;
  - added tokens (<s>, </s>, <pad>, <mask>, <unk>) in the text are their own
    ids for HF and the text between them is tokenized part by part;
    sentencepiece reads "<s>" as the characters "<", "s", ">"; "<mask>" also
    swallows the white space before it (lstrip);
  - HF's Precompiled works per grapheme cluster and takes the shortest rule:
    "e" + U+0302 + U+0301 (one cluster of 5 bytes) becomes "ê" (the rule for
    "e" + U+0302), where sentencepiece takes the longest rule and gives "ế".

Usage: make_oracle.py MODEL OUT
"""

import json
import os
import sys

import sentencepiece as spm

MAX_TOKENS = 512
BOS, EOS = 0, 2
HF_UNK = 3


class Oracle:
    def __init__(self, model_path):
        self.sp = spm.SentencePieceProcessor(model_file=model_path)
        self.space = self.piece_id("▁")

    def to_hf(self, spm_id):
        return HF_UNK if spm_id == self.sp.unk_id() else spm_id + 1

    def piece_count(self):
        return self.sp.get_piece_size()

    def piece_id(self, piece):
        spm_id = self.sp.piece_to_id(piece)
        assert spm_id != self.sp.unk_id(), f"no piece {piece!r}"
        return self.to_hf(spm_id)

    def content(self, text):
        """sentencepiece's ids of `text`, in the tokenizer.json numbering."""
        return [self.to_hf(i) for i in self.sp.encode(text)]

    @staticmethod
    def wrap(content, max_tokens=MAX_TOKENS):
        return [BOS] + content[: max_tokens - 2] + [EOS]


SPECIAL = {"<s>": 0, "<pad>": 1, "</s>": 2, "<unk>": 3}
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus.txt")


def build_cases(o):
    cases = []

    def add(name, text, ids, note, whitespace_split_ids=None):
        case = {"name": name, "text": text, "ids": ids, "note": note}
        if whitespace_split_ids is not None:
            case["whitespace_split_ids"] = whitespace_split_ids
        cases.append(case)

    def same(name, text, note="sentencepiece's ids"):
        ids = o.wrap(o.content(text))
        # Splitting at white space first changes nothing where sentencepiece
        # drops extra white space anyway.
        add(name, text, ids, note, whitespace_split_ids=ids)

    same("ascii", "Hallo Welt")
    same("english sentence", "The clerk checks the invoice today.")
    same("umlauts", "Die Sachbearbeiterin prüft den Antrag über das Online-Portal.")
    same("sharp s and umlauts", "Größere Beträge müssen zusätzlich freigegeben werden.")
    same("full-width letters", "ＡＢＣ")
    same("full-width mixed", "ＡＢＣ１２３ ｈａｌｌｏ Ｗｅｌｔ")
    same("double space inside", "Hallo  Welt", "sentencepiece's ids (Replace makes one space of two)")
    same("many spaces inside", "Die     Frist endet", "sentencepiece's ids")
    same("leading spaces", "   Hallo Welt",
         "sentencepiece's ids (one leading space stays, Metaspace makes it the word's own ▁)")
    same("other white space", "\tHallo\u3000Welt\u00a0!\u2003Ende",
         "sentencepiece's ids (the charsmap maps tab, ideographic, no-break and em space to spaces)")
    same("line breaks", "Zeile eins\r\nZeile zwei\nZeile drei",
         "sentencepiece's ids (CR LF is one cluster and becomes one space; LF a space)")
    same("cjk", "日本語のテキスト", "sentencepiece's ids (unknown characters fused to one <unk>)")
    same("cjk between words", "Das Wort 東京 ist unbekannt", "sentencepiece's ids")
    same("emoji", "Emoji 😀👍 und 🇩🇪 Flagge", "sentencepiece's ids")
    same("unknown letters", "Herr Jørgensen aus Ålborg und Señor Núñez", "sentencepiece's ids")
    same("unknown next to known", "abc☃☃def", "sentencepiece's ids")
    same("decomposed umlaut", "Dateiname: Mu\u0308ller.pdf",
         "sentencepiece's ids (u + U+0308 is one cluster that the charsmap maps to ü)")
    same("ligatures", "ﬁnanziell und ﬂexibel", "sentencepiece's ids")
    same("compatibility forms", "½ Liter für 3² Personen ™", "sentencepiece's ids")
    same("control characters", "Kontroll\x01zeichen\x7f und \x1bEscape", "sentencepiece's ids")
    same("digits and punctuation", "Rechnung Nr. 4711/2024 vom 03.05.2024 über 1.234,56 €.")

    add("empty", "", o.wrap([]), "no content ids", whitespace_split_ids=o.wrap([]))

    add("one space", " ", o.wrap([o.space]),
        "HF: \" \" becomes the token ▁ (sentencepiece: nothing)",
        whitespace_split_ids=o.wrap([]))
    add("only spaces", "    ", o.wrap([o.space]),
        "HF: Replace leaves one space, a token ▁ (sentencepiece: nothing)",
        whitespace_split_ids=o.wrap([]))
    add("trailing space", "Hallo Welt ", o.wrap(o.content("Hallo Welt") + [o.space]),
        "HF: sentencepiece's ids of the trimmed text, then ▁ for the trailing space",
        whitespace_split_ids=o.wrap(o.content("Hallo Welt")))
    add("trailing spaces", "Hallo Welt   ", o.wrap(o.content("Hallo Welt") + [o.space]),
        "HF: Replace leaves one trailing space: sentencepiece's ids of the trimmed text, then ▁",
        whitespace_split_ids=o.wrap(o.content("Hallo Welt")))
    add("leading and trailing", "  Antrag  ", o.wrap(o.content("Antrag") + [o.space]),
        "HF: the leading space is the word's ▁, the trailing one a ▁ of its own",
        whitespace_split_ids=o.wrap(o.content("Antrag")))

    decomposed = o.wrap(o.content("\u00ea Ende"))
    add("decomposed e with two accents", "e\u0302\u0301 Ende", decomposed,
        "HF: the cluster e+U+0302+U+0301 becomes ê (shortest rule for the whole cluster); "
        "sentencepiece's ids of \"ê Ende\" (sentencepiece itself would give ế)",
        whitespace_split_ids=decomposed)

    def special_ids(trailing):
        space = [o.space] if trailing else []
        return o.wrap(o.content("Text") + space + [SPECIAL["<s>"]] + o.content("mit") + space
                      + [SPECIAL["</s>"]] + o.content("Sondertokens") + [SPECIAL["<pad>"]]
                      + o.content("und") + [SPECIAL["<unk>"]])
    add("special tokens in text", "Text <s> mit </s> Sondertokens<pad>und<unk>", special_ids(True),
        "HF: added tokens are their own ids; \"Text \" is Text then ▁ (trailing space), "
        "\" mit \" is mit then ▁, \"und\" gets the ▁ of a text's start "
        "(after WhitespaceSplit, the trailing spaces are gone)",
        whitespace_split_ids=special_ids(False))
    mask = o.piece_count() + 1
    masked = o.wrap(o.content("Bitte") + [mask] + o.content("ausfüllen"))
    add("mask swallows space before it", "Bitte <mask> ausfüllen", masked,
        "HF: <mask> has lstrip, so \"Bitte \" loses its trailing space; \" ausfüllen\" is ▁ausfüllen",
        whitespace_split_ids=masked)

    words = []
    with open(CORPUS, encoding="utf-8") as f:
        for line in f:
            words.extend(line.split())
            if len(words) > 800:
                break
    long_text = " ".join(words)
    long_content = o.content(long_text)
    assert len(long_content) > 600, len(long_content)
    add("long text", long_text, o.wrap(long_content),
        f"sentencepiece's ids ({len(long_content)}) cut to 510, between <s> and </s>",
        whitespace_split_ids=o.wrap(long_content))
    return cases



def main():
    model_path, out_path = sys.argv[1], sys.argv[2]
    oracle = Oracle(model_path)
    cases = build_cases(oracle)
    # One case per line, to keep the file readable and its diffs small.
    lines = [json.dumps(case, ensure_ascii=False) for case in cases]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(f'{{"max_tokens": {MAX_TOKENS}, "cases": [\n')
        f.write(",\n".join(lines))
        f.write("\n]}\n")


if __name__ == "__main__":
    main()
