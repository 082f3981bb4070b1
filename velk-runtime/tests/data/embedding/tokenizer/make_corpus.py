#!/usr/bin/python3
"""Writes corpus.txt: made-up German and English office prose for training the
small test tokenizer model. Deterministic (fixed seed); one sentence per line.

A few characters (ø, ł, ñ, ß in capitals ...) appear only a handful of times so
that sentencepiece's character coverage leaves them out of the model: the
tokenizer tests need characters that the model does not know.
"""

import random
import sys

SEED = 20240611
TARGET_BYTES = 120_000

DE_SUBJECTS = [
    "Die Sachbearbeiterin", "Der Antragsteller", "Das Team", "Unsere Abteilung",
    "Die Geschäftsführung", "Der Prüfer", "Die Kundin", "Der Lieferant",
    "Das Bürgeramt", "Die Steuerberaterin", "Der Hausmeister", "Die Schülerin",
    "Das Gericht", "Die Versicherung", "Der Vermieter", "Die Ärztin",
    "Der Übersetzer", "Die Behörde", "Das Straßenbauamt", "Die Gemeinde",
]
DE_VERBS = [
    "prüft", "bearbeitet", "genehmigt", "lehnt", "überweist", "bestätigt",
    "schickt", "unterschreibt", "verlängert", "öffnet", "schließt", "ändert",
    "speichert", "übernimmt", "erklärt", "begründet", "berechnet", "löscht",
]
DE_OBJECTS = [
    "den Antrag", "die Rechnung", "das Formular", "den Vertrag", "die Akte",
    "den Bescheid", "die Unterlagen", "das Protokoll", "die Kündigung",
    "den Widerspruch", "die Gebührenordnung", "das Gutachten", "die Vollmacht",
    "den Förderantrag", "die Nebenkostenabrechnung", "den Mietvertrag",
    "die Lohnsteuerbescheinigung", "das Führungszeugnis", "die Meldebescheinigung",
]
DE_TAILS = [
    "bis zum Monatsende", "noch heute", "ohne weitere Rückfragen",
    "nach der Prüfung", "im Auftrag der Kundin", "für das kommende Quartal",
    "wegen fehlender Unterlagen", "gemäß der neuen Richtlinie",
    "trotz der Verzögerung", "über das Online-Portal", "per Post",
    "mit großer Sorgfalt", "zügig und gründlich", "während der Öffnungszeiten",
    "vor dem Termin", "am Donnerstag", "in der nächsten Woche",
]
DE_EXTRA = [
    "Bitte füllen Sie alle Pflichtfelder aus.",
    "Die Frist endet am 31. März.",
    "Rückfragen beantworten wir gern telefonisch.",
    "Größere Beträge müssen zusätzlich freigegeben werden.",
    "Für Übersetzungen fällt eine Gebühr von 25 € an.",
    "Das Büro bleibt über die Feiertage geschlossen.",
    "Gemäß § 14 Abs. 2 ist die Zahlung sofort fällig.",
    "Die Straße wird ab Montag für drei Wochen gesperrt.",
    "Über 80 % der Anträge wurden im ersten Durchgang genehmigt.",
    "Weitere Informationen finden Sie unter „Häufige Fragen“.",
    "Die Schätzung beruht auf den Zahlen des Vorjahres.",
    "Änderungen der Anschrift sind unverzüglich mitzuteilen.",
    "Öffentliche Verkehrsmittel sind in der Nähe.",
    "Der Schlüssel liegt beim Pförtner – bitte klingeln.",
    "Zahlungen per Lastschrift erfolgen zum 15. des Monats.",
]

EN_SUBJECTS = [
    "The clerk", "Our team", "The applicant", "The manager", "The auditor",
    "The customer", "The supplier", "The city council", "The tax advisor",
    "The landlord", "The student", "The court", "The insurer", "The doctor",
    "The translator", "The agency", "The committee", "The reviewer",
]
EN_VERBS = [
    "checks", "processes", "approves", "rejects", "transfers", "confirms",
    "sends", "signs", "extends", "opens", "closes", "changes", "stores",
    "takes over", "explains", "justifies", "calculates", "deletes", "reviews",
]
EN_OBJECTS = [
    "the application", "the invoice", "the form", "the contract", "the file",
    "the decision", "the documents", "the minutes", "the notice of termination",
    "the objection", "the fee schedule", "the expert report", "the power of attorney",
    "the funding request", "the utility statement", "the lease agreement",
    "the payroll certificate", "the background check", "the registration form",
]
EN_TAILS = [
    "by the end of the month", "today", "without further questions",
    "after the review", "on behalf of the customer", "for the coming quarter",
    "because documents are missing", "according to the new guideline",
    "despite the delay", "through the online portal", "by mail",
    "with great care", "quickly and thoroughly", "during office hours",
    "before the appointment", "on Thursday", "next week",
]
EN_EXTRA = [
    "Please fill in all required fields.",
    "The deadline is March 31.",
    "We are happy to answer questions by phone.",
    "Larger amounts need an additional approval.",
    "Translations cost a fee of 25 euros.",
    "The office is closed over the holidays.",
    "Payment is due immediately (see section 14).",
    "The street will be closed for three weeks starting Monday.",
    "More than 80% of all requests were approved in the first round.",
    "You can find more details under \"Frequently Asked Questions\".",
    "The estimate is based on last year's numbers.",
    "Changes of address must be reported without delay.",
    "Public transport is nearby.",
    "The key is with the porter - please ring the bell.",
    "Direct debits are collected on the 15th of each month.",
]

# Characters that must stay rare: each line is used at most a few times.
RARE_LINES = [
    "Herr Jørgensen aus Ålborg schickt die Unterlagen.",
    "Pani Małgorzata Łukasiewicz signs the contract.",
    "Señor Núñez aus Logroño ruft morgen an.",
]


def german(rng):
    sentence = f"{rng.choice(DE_SUBJECTS)} {rng.choice(DE_VERBS)} {rng.choice(DE_OBJECTS)} {rng.choice(DE_TAILS)}."
    if rng.random() < 0.3:
        sentence += " " + rng.choice(DE_EXTRA)
    return sentence


def english(rng):
    sentence = f"{rng.choice(EN_SUBJECTS)} {rng.choice(EN_VERBS)} {rng.choice(EN_OBJECTS)} {rng.choice(EN_TAILS)}."
    if rng.random() < 0.3:
        sentence += " " + rng.choice(EN_EXTRA)
    return sentence


def numbers(rng):
    amount = rng.randint(10, 99999)
    cents = rng.randint(0, 99)
    day, month, year = rng.randint(1, 28), rng.randint(1, 12), rng.randint(2015, 2030)
    if rng.random() < 0.5:
        return f"Rechnung Nr. {rng.randint(1000, 9999)}/{year} vom {day:02d}.{month:02d}.{year} über {amount},{cents:02d} €."
    return f"Invoice no. {rng.randint(1000, 9999)}-{year} dated {year}-{month:02d}-{day:02d} for EUR {amount}.{cents:02d}."


def main():
    rng = random.Random(SEED)
    lines = []
    size = 0
    rare_budget = 2
    while size < TARGET_BYTES:
        roll = rng.random()
        if roll < 0.45:
            line = german(rng)
        elif roll < 0.9:
            line = english(rng)
        else:
            line = numbers(rng)
        lines.append(line)
        size += len(line.encode("utf-8")) + 1
        if rare_budget > 0 and len(lines) % 400 == 0:
            lines.extend(RARE_LINES)
            rare_budget -= 1
    out = sys.argv[1] if len(sys.argv) > 1 else "corpus.txt"
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
