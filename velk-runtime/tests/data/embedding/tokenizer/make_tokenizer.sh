#!/usr/bin/env bash
# Regenerates the test data of the tokenizer in this folder:
#   corpus.txt          made-up German/English text (make_corpus.py)
#   unigram.model       a small sentencepiece Unigram model trained on it
#   tokenizer.json      that model as a Hugging Face tokenizer.json, laid out
#                       like multilingual-e5-small's (spm_to_tokenizer_json.py)
#   oracle.json         expected ids for a table of texts (make_oracle.py)
# Dev-time only: needs the Debian packages sentencepiece, python3-sentencepiece
# and python3-protobuf. The outputs are committed; tests only read them.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"
PYTHON=/usr/bin/python3 # Debian's, which has the sentencepiece module

"$PYTHON" make_corpus.py corpus.txt

# nmt_nfkc is the normalisation of the XLM-RoBERTa models. The character
# coverage leaves the rarest letters of the corpus (ø, ł, ñ ...) out of the
# model, so that the tests meet unknown characters.
spm_train \
    --input=corpus.txt \
    --model_prefix=unigram \
    --model_type=unigram \
    --vocab_size=1000 \
    --normalization_rule_name=nmt_nfkc \
    --character_coverage=0.9995 \
    --num_threads=1 \
    --random_seed=20240611 \
    --minloglevel=2
rm -f unigram.vocab

"$PYTHON" spm_to_tokenizer_json.py unigram.model tokenizer.json
"$PYTHON" make_oracle.py unigram.model oracle.json
