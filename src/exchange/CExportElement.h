#pragma once
// The element-exchange file: chosen questionnaires with their question links, summary rules and,
// once each, the questions that the links name with their visible answer choices. A document of
// the FMV family of kind VODOREZAVE and format 53 (default extension fev), written here and read
// by the element import.
//
// Layout after the header: QUESTIONS (one QUESTION per distinct question, in the order of first
// appearance) and QUESTIONNAIRES (one QUESTIONNAIRE per questionnaire with its TC_QUESTION links
// and RESUME rules). Numbers are written with at most 15 significant digits and the decimal
// comma ("0,5", "1E20"); a bound without value is an empty element.

#include "CQuestion.h"

#include <QString>
#include <optional>
#include <vector>

class TCXmlTools;

// Writes the body of an element-exchange file under the root of `xml`, whose header is already
// written; `progress` hears of each questionnaire loaded. Each questionnaire of `selection` whose question list is empty is loaded first (its
// header, questions, answer choices and summary rules); one loaded by an earlier export is
// written as it was loaded then. `cacheExport` is emptied and then holds the distinct questions.
// A questionnaire that cannot be loaded whole stops the writing with an error (after the
// model's message, if it has one) and is left unloaded, so that the next export reads it again.
void BuildXml(TCXmlTools& xml, TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
              const TProgression& progress = {});

// The whole file: the header (kind VODOREZAVE, format "53", mode "SYNC", the identifier, the
// date, the description or "pas de descriptif"), the body, then the file saved: the same bytes as
// BuildXml's document, written as they are made once every questionnaire is loaded. Raises on any
// failure, and the file is then not written.
void ExporterElements(const QString& fileName, const QString& description, const QString& signature,
                      TCQuestionCache& cacheExport, const std::vector<TCQuestionnaire*>& selection,
                      const TProgression& progress = {});

// The text of a bound as the file holds it back into a bound: an empty (or blank) element is no
// value; a text that is not a number reads as 0.
std::optional<double> ReadExchangeBound(const QString& text);
