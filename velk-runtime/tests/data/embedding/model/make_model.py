#!/usr/bin/python3
"""Writes the tiny text-embedding model that the embed tests run, its tokenizer
and configuration files, a few broken variants of the network, and
reference.json with the mean-pooled vectors that the pipeline must give.

Run with Debian's python3-onnx and python3-numpy, from any directory:
    /usr/bin/python3 make_model.py
The output is deterministic; rerunning it rewrites the same files.

The network has the interface of a BERT-style encoder export: inputs
input_ids, attention_mask and token_type_ids (int64 [batch, seq]), output
last_hidden_state (float [batch, seq, 8]). Each token's vector is

    word[id] + token_type[type] + position(p) * P + real_tokens * Q

where p is the running count of attention-mask ones up to the token and
real_tokens the number of mask ones in the row. So every input changes the
result: wrong ids, a token type other than 0, a mask that marks padding as
real (real_tokens grows) or a missing mask (real_tokens 0) all move the
pooled vector.
"""

import json
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
HIDDEN = 8
VOCAB_SIZE = 64
OPSET = 14
IR_VERSION = 7

# ---------------------------------------------------------------- tokenizer

# Unigram pieces with their log-probabilities. Whole words score far better
# than their letters, so every text below has exactly one best segmentation.
SPECIALS = ["<s>", "<pad>", "</s>", "<unk>"]
PIECES = (
    [("\u2581", -4.0), (":", -3.0), (".", -3.5), (",", -3.6)]
    + [("\u2581" + w, -5.0 - 0.1 * i) for i, w in enumerate(
        ["query", "passage", "Hallo", "Welt", "der", "die", "das", "und", "ist", "ein",
         "Velk"])]
    + [(c, -8.0 - 0.01 * i) for i, c in enumerate("abcdefghijklmnopqrstuvwxyz")]
    + [(s, -7.0 - 0.1 * i) for i, s in enumerate(["en", "er", "ch", "st", "ung", "ei", "ie"])]
    + [(c, -8.5 - 0.01 * i) for i, c in enumerate("HWVEKLDS")]
    + [(c, -8.8 - 0.01 * i) for i, c in enumerate("1234")]
)
VOCAB = [(s, 0.0) for s in SPECIALS] + PIECES
assert len(VOCAB) == VOCAB_SIZE, len(VOCAB)
ID = {piece: i for i, (piece, _) in enumerate(VOCAB)}
BOS, PAD, EOS, UNK = 0, 1, 2, 3


def tokenizer_json():
    special = lambda i, s: {"id": i, "content": s, "single_word": False, "lstrip": False,
                            "rstrip": False, "normalized": False, "special": True}
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [special(i, s) for i, s in enumerate(SPECIALS)],
        "normalizer": {
            "type": "Sequence",
            "normalizers": [
                {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "},
            ],
        },
        "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581",
                          "prepend_scheme": "always", "split": True},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}},
                       {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "</s>", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "<s>", "type_id": 0}},
                     {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "</s>", "type_id": 0}},
                     {"SpecialToken": {"id": "</s>", "type_id": 0}},
                     {"Sequence": {"id": "B", "type_id": 0}},
                     {"SpecialToken": {"id": "</s>", "type_id": 0}}],
            "special_tokens": {
                "<s>": {"id": "<s>", "ids": [BOS], "tokens": ["<s>"]},
                "</s>": {"id": "</s>", "ids": [EOS], "tokens": ["</s>"]},
            },
        },
        "decoder": {"type": "Metaspace", "replacement": "\u2581",
                    "prepend_scheme": "always", "split": True},
        "model": {"type": "Unigram", "unk_id": UNK, "byte_fallback": False,
                  "vocab": [[piece, score] for piece, score in VOCAB]},
    }


def pieces_to_ids(pieces):
    return [BOS] + [ID[p] for p in pieces] + [EOS]


def best_segmentation(word):
    """Viterbi over the vocabulary; only a check of the hand-written ids."""
    score = {piece: s for piece, s in PIECES}
    best = [(0.0, [])] + [None] * len(word)
    for end in range(1, len(word) + 1):
        for start in range(end):
            piece = word[start:end]
            if piece in score and best[start] is not None:
                total = best[start][0] + score[piece]
                if best[end] is None or total > best[end][0]:
                    best[end] = (total, best[start][1] + [piece])
    return best[len(word)][1]


def segment(text):
    words = ("\u2581" + text.replace(" ", "\u2581")).split("\u2581")[1:]
    return [p for w in words for p in best_segmentation("\u2581" + w)]


# Texts as the model sees them ("{mode}: {text}"), with the pieces worked out
# by hand. The long text is cut to 512 ids: <s>, 510 pieces, </s>.
LONG_TEXT = "query: " + " ".join(["Hallo"] * 600)
TEXTS = [
    ("query: Hallo", ["\u2581query", ":", "\u2581Hallo"]),
    (": Hallo", ["\u2581", ":", "\u2581Hallo"]),
    ("passage: Hallo Welt", ["\u2581passage", ":", "\u2581Hallo", "\u2581Welt"]),
    ("query: die Welt ist ein Stern.",
     ["\u2581query", ":", "\u2581die", "\u2581Welt", "\u2581ist", "\u2581ein",
      "\u2581", "S", "t", "er", "n", "."]),
    (LONG_TEXT, (["\u2581query", ":"] + ["\u2581Hallo"] * 600)[:510]),
]

# Id sequences for the network alone, of different lengths.
ID_SEQUENCES = [
    [BOS, EOS],
    [BOS, 8, 5, 10, EOS],
    [BOS, 63, 17, 40, 22, 9, 9, 31, EOS],
]

# ---------------------------------------------------------------- network

rng = np.random.default_rng(20240611)
WORD = rng.normal(0.0, 0.5, (VOCAB_SIZE, HIDDEN)).astype(np.float32)
TOKEN_TYPE = rng.normal(0.0, 0.5, (2, HIDDEN)).astype(np.float32)
POSITION = (rng.normal(0.0, 0.05, HIDDEN)).astype(np.float32)
LENGTH = (rng.normal(0.0, 0.05, HIDDEN)).astype(np.float32)


def hidden_states(ids, mask, types):
    maskf = mask.astype(np.float32)
    positions = np.cumsum(maskf, axis=1)[:, :, None]
    real = maskf.sum(axis=1, keepdims=True)[:, :, None]
    return (WORD[ids] + TOKEN_TYPE[types] + positions * POSITION + real * LENGTH).astype(
        np.float32)


def pooled(ids):
    ids = np.array([ids], dtype=np.int64)
    mask = np.ones_like(ids)
    h = hidden_states(ids, mask, np.zeros_like(ids))
    return (h[0] * mask[0][:, None]).sum(axis=0) / mask[0].sum()


def encoder_nodes(out_name):
    return [
        helper.make_node("Gather", ["word", "input_ids"], ["w"], axis=0),
        helper.make_node("Gather", ["token_type", "token_type_ids"], ["t"], axis=0),
        helper.make_node("Cast", ["attention_mask"], ["m"], to=TensorProto.FLOAT),
        helper.make_node("CumSum", ["m", "one"], ["pos"]),
        helper.make_node("Unsqueeze", ["pos", "two"], ["pos3"]),
        helper.make_node("Mul", ["pos3", "position"], ["p"]),
        helper.make_node("ReduceSum", ["m", "one"], ["real"], keepdims=1),
        helper.make_node("Unsqueeze", ["real", "two"], ["real3"]),
        helper.make_node("Mul", ["real3", "length"], ["l"]),
        helper.make_node("Add", ["w", "t"], ["wt"]),
        helper.make_node("Add", ["wt", "p"], ["wtp"]),
        helper.make_node("Add", ["wtp", "l"], [out_name]),
    ]


def initializers():
    return [
        numpy_helper.from_array(WORD, "word"),
        numpy_helper.from_array(TOKEN_TYPE, "token_type"),
        numpy_helper.from_array(POSITION, "position"),
        numpy_helper.from_array(LENGTH, "length"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "two"),
    ]


def inputs():
    return [helper.make_tensor_value_info(name, TensorProto.INT64, ["batch", "seq"])
            for name in ("input_ids", "attention_mask", "token_type_ids")]


def save(nodes, outputs, file_name, check=True):
    graph = helper.make_graph(nodes, "tiny_encoder", inputs(), outputs,
                              initializers())
    model = helper.make_model(graph, producer_name="velk-test-data",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    if check:  # the checker wants every graph output to carry a shape
        onnx.checker.check_model(model)
    onnx.save(model, os.path.join(HERE, file_name))


def write_networks():
    hidden = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                           ["batch", "seq", HIDDEN])
    save(encoder_nodes("last_hidden_state"), [hidden], "model.onnx")

    # Already pooled: [batch, 8], declared so.
    save(encoder_nodes("h") + [helper.make_node("ReduceMean", ["h"], ["pooled"], axes=[1],
                                                keepdims=0)],
         [helper.make_tensor_value_info("pooled", TensorProto.FLOAT, ["batch", HIDDEN])],
         "broken-rank.onnx")

    # Squeezed: every dimension of size 1 is dropped, so the rank depends on
    # the input and stays undeclared; a batch of one text gives [seq, 8].
    save(encoder_nodes("h") + [helper.make_node("Squeeze", ["h"], ["squeezed"])],
         [helper.make_tensor_value_info("squeezed", TensorProto.FLOAT, None)],
         "broken-squeezed.onnx", check=False)

    # Rank 3, but [seq, batch, 8].
    save(encoder_nodes("h") + [helper.make_node("Transpose", ["h"], ["transposed"],
                                                perm=[1, 0, 2])],
         [helper.make_tensor_value_info("transposed", TensorProto.FLOAT,
                                        ["seq", "batch", HIDDEN])],
         "broken-transposed.onnx")

    # Hidden states as doubles.
    save(encoder_nodes("h") + [helper.make_node("Cast", ["h"], ["hd"], to=TensorProto.DOUBLE)],
         [helper.make_tensor_value_info("hd", TensorProto.DOUBLE, ["batch", "seq", HIDDEN])],
         "broken-double.onnx")


def write_json(name, value):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
        f.write("\n")


def main():
    for text, pieces in TEXTS:
        assert segment(text)[:510] == pieces, (text, segment(text)[:12], pieces[:12])

    write_networks()
    write_json("tokenizer.json", tokenizer_json())
    write_json("config.json", {
        "architectures": ["BertModel"], "model_type": "bert", "hidden_size": HIDDEN,
        "vocab_size": VOCAB_SIZE, "type_vocab_size": 2, "max_position_embeddings": 512,
        "pad_token_id": 0,
    })
    write_json("special_tokens_map.json", {
        "bos_token": "<s>", "eos_token": "</s>", "unk_token": "<unk>",
        "pad_token": {"content": "<pad>", "lstrip": False, "normalized": False,
                      "rstrip": False, "single_word": False},
    })
    write_json("tokenizer_config.json", {
        "tokenizer_class": "XLMRobertaTokenizer", "model_max_length": 512,
        "bos_token": "<s>", "eos_token": "</s>", "pad_token": "<pad>", "unk_token": "<unk>",
    })
    write_json("reference.json", {
        "hidden_size": HIDDEN,
        "pad_id": PAD,
        "id_sequences": [{"ids": ids, "pooled": [float(x) for x in pooled(ids)]}
                         for ids in ID_SEQUENCES],
        "texts": [{"text": text, "ids": pieces_to_ids(pieces),
                   "pooled": [float(x) for x in pooled(pieces_to_ids(pieces))]}
                  for text, pieces in TEXTS],
    })


if __name__ == "__main__":
    main()
