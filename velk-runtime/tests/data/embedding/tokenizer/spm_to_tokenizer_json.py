#!/usr/bin/python3
"""Turns a sentencepiece Unigram .model into a Hugging Face tokenizer.json laid
out the way the XLM-RoBERTa converter of the transformers library writes it
(the layout of multilingual-e5-small's file):

  vocab       "<s>" 0, "<pad>" 1, "</s>" 2, "<unk>" 3 (score 0), then the
              model's pieces from its id 3 on, shifted by the fairseq offset
              of 1, with their scores, and "<mask>" last;
  normalizer  Sequence[Precompiled(the model's precompiled_charsmap, base64),
              Replace(Regex " {2,}" -> " ")];
  pre_tokenizer  Metaspace("▁", prepend_scheme "always", split true);
  post_processor TemplateProcessing "<s> $A </s>" (pair "<s> $A </s> </s> $B </s>");
  added_tokens   the five special tokens, "<mask>" with lstrip.

Usage: spm_to_tokenizer_json.py MODEL OUT
"""

import argparse
import base64
import json

from sentencepiece import sentencepiece_model_pb2 as model_pb2

FAIRSEQ_OFFSET = 1


def special(token_id, content, lstrip=False):
    return {
        "id": token_id,
        "content": content,
        "single_word": False,
        "lstrip": lstrip,
        "rstrip": False,
        "normalized": False,
        "special": True,
    }


def convert(proto):
    pieces = list(proto.pieces)
    # The model's own first three pieces are <unk>, <s>, </s>; XLM-RoBERTa puts
    # its four fairseq specials in front instead.
    assert [p.piece for p in pieces[:3]] == ["<unk>", "<s>", "</s>"], "unexpected control pieces"
    vocab = [["<s>", 0.0], ["<pad>", 0.0], ["</s>", 0.0], ["<unk>", 0.0]]
    vocab += [[p.piece, p.score] for p in pieces[3:]]
    mask_id = len(vocab)
    vocab.append(["<mask>", 0.0])
    assert len(pieces) + FAIRSEQ_OFFSET == mask_id

    charsmap = base64.b64encode(proto.normalizer_spec.precompiled_charsmap).decode("ascii")
    metaspace = {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always", "split": True}

    def token(name, type_id):
        return {"SpecialToken": {"id": name, "type_id": type_id}}

    def sequence(name, type_id):
        return {"Sequence": {"id": name, "type_id": type_id}}

    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [
            special(0, "<s>"),
            special(1, "<pad>"),
            special(2, "</s>"),
            special(3, "<unk>"),
            special(mask_id, "<mask>", lstrip=True),
        ],
        "normalizer": {
            "type": "Sequence",
            "normalizers": [
                {"type": "Precompiled", "precompiled_charsmap": charsmap},
                {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "},
            ],
        },
        "pre_tokenizer": metaspace,
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [token("<s>", 0), sequence("A", 0), token("</s>", 0)],
            "pair": [token("<s>", 0), sequence("A", 0), token("</s>", 0),
                     token("</s>", 0), sequence("B", 0), token("</s>", 0)],
            "special_tokens": {
                "</s>": {"id": "</s>", "ids": [2], "tokens": ["</s>"]},
                "<s>": {"id": "<s>", "ids": [0], "tokens": ["<s>"]},
            },
        },
        "decoder": dict(metaspace),
        "model": {"type": "Unigram", "unk_id": 3, "vocab": vocab, "byte_fallback": False},
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("out")
    args = parser.parse_args()

    proto = model_pb2.ModelProto()
    with open(args.model, "rb") as f:
        proto.ParseFromString(f.read())
    assert proto.trainer_spec.model_type == model_pb2.TrainerSpec.UNIGRAM, "not a Unigram model"

    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(convert(proto), f, ensure_ascii=False, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
