// The launch's writes sent many rows at a time, on a server that gives back the keys of the rows
// of one INSERT (MariaDB from 10.5): questions, then their answer choices, then the history, each
// in a few statements instead of one a row, the history rows that the launch replaces deleted
// likewise; the questionnaires' links and summary rules too, and the links' rewritten incidences
// updated together.
//
// The rows, their values, the history (its rows and their order in the list), the journal and
// the progress are those of the row-at-a-time steps of CImportEngine.cpp, whose loops these
// follow item by item: only the statements are grouped, and a row whose key another one needs is
// sent before that one is built. Whatever would make a row-at-a-time step report something (a
// failure, a value it would refuse), or a case it handles in a way that grouping would change,
// makes these give up at once without a word (TAbandon): the caller undoes what was written and
// the row-at-a-time step runs, saying what it always says.

#include "CImportEngine.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "CTablesQuestion.h"
#include "RowBatch.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// Giving up: the row-at-a-time step takes over.
struct TAbandon {};

QString Num(int value) { return QString::number(value); }

bool Cree(const TCQuestionImport& q)
{
    return q.Traitement == tqiCreer || q.Traitement == tqiRenommer || q.Traitement == tqiSansUid;
}

// Rows inserted many at a time, table by table, each handed the key the server gave it. A row
// queued while the keys are handed out (by a row that needs another's key) goes in a next round.
// Rows to delete by their key go with them, many to a statement, before the rows inserted with
// them (as one at a time, where a row replaced is deleted before its successor is inserted).
class TInsertions {
public:
    explicit TInsertions(TCConnexion& cnx) : m_cnx(cnx) {}

    // The row of `table` whose key is `key`, to be deleted with the next rows sent.
    void Supprimer(const TCTable& table, int key)
    {
        for (Suppressions& s : m_suppressions)
            if (s.table == &table) {
                s.cles.push_back(key);
                return;
            }
        m_suppressions.push_back(Suppressions{&table, {key}});
    }

    // The current row of `table`, to be inserted with the key the server gives; `cle` gets it.
    void Ajouter(TCTable& table, std::function<void(int)> cle)
    {
        Lot* lot = nullptr;
        for (Lot& l : m_lots)
            if (l.table == &table)
                lot = &l;
        if (!lot) {
            m_lots.push_back(Lot{&table, {}, {}, {}, {}});
            lot = &m_lots.back();
        }
        std::shared_ptr<const std::vector<int>> columns;
        Ligne ligne{table.InsertRow(columns), std::move(cle)};
        if (!lot->columns) {
            lot->columns = columns;
            for (std::size_t k = 0; k < columns->size(); ++k) {
                const int column = (*columns)[k];
                if (column <= 0)
                    continue; // the key, given by the server
                lot->keep.push_back(k);
                lot->names.append(table.Champs[static_cast<std::size_t>(column)]->Nom);
            }
        } else if (*columns != *lot->columns) {
            throw TAbandon{};
        }
        lot->lignes.push_back(std::move(ligne));
    }

    void Envoyer()
    {
        while (!m_suppressions.empty() || !m_lots.empty()) {
            EnvoyerSuppressions();
            std::vector<Lot> lots = std::move(m_lots);
            m_lots.clear();
            for (Lot& lot : lots) {
                std::vector<const std::vector<QVariant>*> rows;
                rows.reserve(lot.lignes.size());
                for (const Ligne& ligne : lot.lignes)
                    rows.push_back(&ligne.values);
                const std::vector<qint64> keys = m_cnx.InsertReturningKeys(
                    lot.table->SqlName(), lot.names, lot.table->FieldByIndex(0).Nom, rows, &lot.keep);
                if (keys.size() != rows.size())
                    throw TAbandon{};
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    // A key the row-at-a-time step would refuse.
                    if (keys[k] < 1 || keys[k] > std::numeric_limits<int>::max())
                        throw TAbandon{};
                    lot.lignes[k].cle(static_cast<int>(keys[k]));
                }
            }
        }
    }

private:
    // Keys given in a statement at most: a statement of a few kilobytes, which the server reads as
    // quickly as it reads a few.
    static constexpr std::size_t kClesParInstruction = 1000;

    void EnvoyerSuppressions()
    {
        const std::vector<Suppressions> suppressions = std::move(m_suppressions);
        m_suppressions.clear();
        for (const Suppressions& s : suppressions) {
            const QString debut = QStringLiteral("DELETE FROM ") + s.table->SqlName() + QStringLiteral(" WHERE ")
                                  + s.table->Champs.front()->Nom + QStringLiteral(" IN (");
            for (std::size_t from = 0; from < s.cles.size(); from += kClesParInstruction) {
                QString sql = debut;
                const std::size_t to = std::min(s.cles.size(), from + kClesParInstruction);
                for (std::size_t k = from; k < to; ++k) {
                    if (k > from)
                        sql += QLatin1Char(',');
                    sql += Num(s.cles[k]);
                }
                m_cnx.Execute(sql + QLatin1Char(')'));
            }
        }
    }

    struct Suppressions {
        const TCTable* table;
        std::vector<int> cles;
    };
    struct Ligne {
        std::vector<QVariant> values;
        std::function<void(int)> cle;
    };
    struct Lot {
        TCTable* table;
        std::shared_ptr<const std::vector<int>> columns;
        std::vector<std::size_t> keep;
        QStringList names;
        std::vector<Ligne> lignes;
    };
    TCConnexion& m_cnx;
    std::vector<Lot> m_lots;
    std::vector<Suppressions> m_suppressions;
};

// The history rows of the launch, as the engine's MajHistorique, OublierQuestion and
// SupprimerReferenceImport write them, the inserts queued.
class THistoriqueParLots {
public:
    THistoriqueParLots(TCImportEngine& engine, TInsertions& lignes) : m_engine(engine), m_lignes(lignes) {}

    void Ajouter(int typeImport, int sousType, int referenceExt, int referenceLoc, int valeurNum)
    {
        TCImports& historique = m_engine.Historique;
        if (historique.Find(referenceExt, typeImport))
            return;
        auto item = std::make_unique<TCImportItem>();
        item->code_site = m_engine.CodeSite;
        item->type_import = typeImport;
        item->sous_type = sousType;
        item->reference_ext = referenceExt;
        item->reference_loc = referenceLoc;
        item->valeur_num = valeurNum;
        TCImportItem* added = historique.Ajouter(std::move(item));
        TCTWrk_Import& t = historique.Table();
        t.New();
        added->RemplirLigne(t);
        m_lignes.Ajouter(t, [added](int key) { added->code_import = key; });
    }

    void Supprimer(TCImportItem* row)
    {
        // A row of this launch still waiting for its key is written first, as it would have been.
        if (row->code_import <= 0)
            m_lignes.Envoyer();
        m_lignes.Supprimer(m_engine.Historique.Table(), row->code_import);
        m_engine.Historique.Retirer(row);
    }

    void Question(const TCQuestionImport& question)
    {
        Ajouter(thQuestion, 0, question.CodeSource, question.CodeLocal, 0);
        if (question.type_question != tqModalite)
            return;
        for (const auto& m : question.Modalites)
            if (const auto* modalite = dynamic_cast<const TCModaliteImport*>(m.get()))
                Ajouter(thModalite, question.CodeSource, modalite->CodeSource, modalite->CodeLocal, question.CodeLocal);
    }

    void Oublier(const TCQuestionImport& question)
    {
        TCImportItem* row = m_engine.ChercherHistoriqueQuestion(question);
        if (!row)
            return;
        Supprimer(row);
        for (const auto& m : question.Modalites) {
            const auto* modalite = dynamic_cast<const TCModaliteImport*>(m.get());
            TCImportItem* choice = modalite ? m_engine.ChercherHistoriqueModalite(*modalite) : nullptr;
            if (choice && choice->sous_type == question.CodeSource)
                Supprimer(choice);
        }
    }

private:
    TCImportEngine& m_engine;
    TInsertions& m_lignes;
};

// Rows updated together (a batch, see TRowBatch) by a table of the launch, which writes alone again
// once it is over, whatever happens.
class TMisesAJour {
public:
    explicit TMisesAJour(TCConnexion& cnx) : m_batch(&cnx) {}
    ~TMisesAJour()
    {
        for (TCTable* table : m_tables)
            table->Batch = nullptr;
    }
    void Prendre(TCTable& table)
    {
        table.Batch = &m_batch;
        m_tables.push_back(&table);
    }
    void Envoyer()
    {
        if (!m_batch.Flush())
            throw TAbandon{};
    }

private:
    TRowBatch m_batch;
    std::vector<TCTable*> m_tables;
};

} // namespace

void TCImportEngine::QuestionsParLots(int classe, const TImportProgression* progression)
{
    TCConnexion& cnx = *gConnexion;
    // Answer choices that a new question would keep or delete are left to the rows one at a time.
    for (const auto& q : QuestionsImport)
        if (Cree(*q) && q->type_question == tqModalite)
            for (const auto& m : q->Modalites)
                if (m->code_modalite != 0)
                    throw TAbandon{};

    TInsertions lignes(cnx);
    THistoriqueParLots historique(*this, lignes);
    TCTQue_Question question(&cnx);
    TCTQue_Modalite modalite(&cnx);
    // The new questions, then their answer choices, which name them.
    for (const auto& q : QuestionsImport) {
        if (!Cree(*q))
            continue;
        q->code_classe_question = classe;
        question.New();
        q->RemplirLigne(question);
        TCQuestionImport* created = q.get();
        lignes.Ajouter(question, [created](int key) { created->code_question = key; });
    }
    lignes.Envoyer();
    for (const auto& q : QuestionsImport) {
        if (!Cree(*q) || q->type_question != tqModalite)
            continue;
        for (const auto& m : q->Modalites) {
            modalite.New();
            modalite.FieldByName(QStringLiteral("code_question")).SetAsInteger(q->code_question);
            m->RemplirLigne(modalite);
            TCModalite* choice = m.get();
            lignes.Ajouter(modalite, [choice](int key) { choice->code_modalite = key; });
        }
    }
    lignes.Envoyer();

    // Then question by question, as the step does once each is saved.
    const int count = static_cast<int>(QuestionsImport.size());
    for (int i = 0; i < count; ++i) {
        TCQuestionImport& q = *QuestionsImport[static_cast<std::size_t>(i)];
        if (progression && progression->Position)
            progression->Position(i);
        ProcessMessagesDuringWork();
        if (Cree(q)) {
            if (q.code_question < 1)
                throw TAbandon{};
            q.CodeLocal = q.code_question;
            historique.Oublier(q);
            MarquerCreee(q);
            historique.Question(q);
        } else if (q.Traitement == tqiSubstituer) {
            historique.Oublier(q);
            historique.Question(q);
        }
    }
    lignes.Envoyer();
}

void TCImportEngine::QuestionnairesParLots(const TImportProgression* progression,
                                           const TCQuestionImportIndex& questions)
{
    TCConnexion& cnx = *gConnexion;
    const int count = static_cast<int>(QuestionnairesImport.size());
    const auto bar = [progression](int position) {
        if (progression && progression->Position)
            progression->Position(position);
    };
    const auto title = [progression](const QString& text) {
        if (progression && progression->Titre) {
            progression->Titre(text);
            ProcessMessagesDuringWork();
        }
    };
    const bool hasBar = progression && progression->Position;

    // Stale history rows of questionnaires are removed before any is added (see phase 1).
    {
        QSet<int> sources;
        for (const auto& q : QuestionnairesImport) {
            if (sources.contains(q->CodeSource))
                throw TAbandon{};
            sources.insert(q->CodeSource);
        }
    }
    // A rule's history row is added once its key is known, after the rules that follow it have
    // looked for theirs: two rules of one source code would find each other's row one at a time.
    {
        QSet<int> sources;
        for (const auto& q : QuestionnairesImport)
            if (q->Traitement != tqrIgnorer)
                for (const auto& r : q->Resumes)
                    if (const auto* ri = dynamic_cast<const TCResumeImport*>(r.get()); ri && ResumeEcrit(*ri)) {
                        if (sources.contains(ri->CodeSource))
                            throw TAbandon{};
                        sources.insert(ri->CodeSource);
                    }
    }

    TInsertions lignes(cnx);
    THistoriqueParLots historique(*this, lignes);
    TCTQue_Questionnaire entete(&cnx);
    TCTQue_TC_Questionnaire_Question lien(&cnx);
    TCTQue_Resume resume(&cnx);
    QSet<int> rewritten; // questionnaires whose links are removed and written again

    title(QStringLiteral("Importation des Questionnaires - phase 1"));
    // The headers of the new questionnaires first, all together, then the links that name them.
    // Their history rows are still added in the order of the questionnaires, after the removal
    // of those found stale (removed before, with distinct source codes, they are the same rows).
    for (int i = 0; i < count; ++i) {
        TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
        for (const auto& d : q.Details)
            if (const TCQuestionImport* question = questions.Find(d->CodeQuestionSource))
                d->LibelleQuestion = question->libelle;
        TCImportItem* row = ChercherHistoriqueQuestionnaire(q);
        if (q.Traitement == tqrMettreAJour || q.Traitement == tqrIgnorer) {
            if (row)
                q.CodeLocal = row->reference_loc;
        } else if (q.Traitement == tqrNouveau && row) {
            historique.Supprimer(row);
        }
        if (q.Traitement == tqrIgnorer)
            continue;
        ResoudreDateReference(q, questions);
        // The definition, as TCQuestionnaireImport::SauverDefinition writes it.
        if (q.CodeLocal > 0) {
            // Two questionnaires written into one would each remove the links of the other.
            if (rewritten.contains(q.CodeLocal))
                throw TAbandon{};
            rewritten.insert(q.CodeLocal);
            cnx.Execute(QStringLiteral("DELETE FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE code_questionnaire = ")
                        + Num(q.CodeLocal));
        } else {
            entete.New();
            q.RemplirEntete(entete);
            TCQuestionnaireImport* created = &q;
            lignes.Ajouter(entete, [created](int key) {
                created->code_questionnaire = key;
                created->CodeLocal = key;
            });
        }
    }
    lignes.Envoyer();
    for (int i = 0; i < count; ++i) {
        TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
        bar(i + 1);
        if (q.Traitement != tqrIgnorer) {
            for (std::size_t k = 0; k < q.Details.size(); ++k) {
                TCQuestionnaireDetail& detail = *q.Details[k];
                detail.CodeQuestionLocal = questions.CodeLocal(detail.CodeQuestionSource);
                if (detail.CodeQuestionLocal == 0)
                    throw TAbandon{};
                lien.New();
                q.RemplirLien(lien, detail, static_cast<int>(k));
                TCQuestionnaireDetail* link = &detail;
                lignes.Ajouter(lien, [link](int key) { link->CodeLien = key; });
            }
            historique.Ajouter(thQuestionnaire, 0, q.CodeSource, q.CodeLocal, 0);
        }
        if (hasBar) {
            bar(i + 1);
            ProcessMessagesDuringWork();
        }
    }
    lignes.Envoyer();
    bar(0);
    // As the row-at-a-time step: the last link's values let go before the rewriting.
    lien.ResetFields(false);

    title(QStringLiteral("Importation des Questionnaires - phase 2"));
    {
        TMisesAJour misesAJour(cnx);
        misesAJour.Prendre(lien);
        for (int i = 0; i < count; ++i) {
            TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
            if (hasBar) {
                bar(i + 1);
                ProcessMessagesDuringWork();
            }
            if (q.Traitement == tqrIgnorer)
                continue;
            for (const auto& d : q.Details) {
                ConvertirIncidencesLien(q, *d);
                if (d->CodeLien <= 0)
                    continue;
                lien.ResetFields(false);
                lien.FieldByIndex(0).SetAsInteger(d->CodeLien);
                lien.FieldByName(QStringLiteral("incidence_valeur")).SetAsString(d->IncidenceValeur);
                lien.FieldByName(QStringLiteral("incidence_active")).SetAsString(d->IncidenceActive);
                lien.FieldByName(QStringLiteral("incidence_sortie")).SetAsString(d->IncidenceSortie);
                lien.Update(QStringLiteral("incidence_valeur, incidence_active, incidence_sortie"), true);
            }
        }
        misesAJour.Envoyer();
    }
    bar(0);

    title(QStringLiteral("Importation des Questionnaires - phase 3"));
    // Whether the rules that the history names still exist, read together before any is written.
    QSet<int> existing;
    QSet<int> absent;
    {
        std::vector<int> named;
        for (const auto& q : QuestionnairesImport) {
            if (q->Traitement == tqrIgnorer)
                continue;
            for (const auto& r : q->Resumes) {
                const auto* ri = dynamic_cast<const TCResumeImport*>(r.get());
                if (!ri || !ResumeEcrit(*ri) || (ri->type_resume == 10 && !Historique.Find(ri->sous_type, thQuestionnaire)))
                    continue;
                if (const TCImportItem* row = ChercherHistoriqueResume(*ri))
                    named.push_back(row->reference_loc);
            }
        }
        for (std::size_t from = 0; from < named.size(); from += 1000) {
            QStringList codes;
            for (std::size_t k = from; k < named.size() && k < from + 1000; ++k)
                codes.append(Num(named[k]));
            cnx.StreamRows(QStringLiteral("SELECT code_resume FROM QUE_RESUME WHERE code_resume IN (")
                               + codes.join(QLatin1Char(',')) + QLatin1Char(')'),
                           nullptr, [&](const TDbRow& row) {
                               qint64 code = 0;
                               if (row.ToInteger(0, code))
                                   existing.insert(static_cast<int>(code));
                           });
        }
    }
    TMisesAJour misesAJour(cnx);
    misesAJour.Prendre(resume);
    std::vector<int> created;
    for (int i = 0; i < count; ++i) {
        TCQuestionnaireImport& q = *QuestionnairesImport[static_cast<std::size_t>(i)];
        if (hasBar) {
            bar(i + 1);
            ProcessMessagesDuringWork();
        }
        if (q.Traitement == tqrIgnorer)
            continue;
        for (int j = 0; j < static_cast<int>(q.Resumes.size()); ++j) {
            auto* r = dynamic_cast<TCResumeImport*>(q.Resumes[static_cast<std::size_t>(j)].get());
            if (!r || !ResumeEcrit(*r))
                continue;
            if (r->type_resume == 10) {
                const TCImportItem* fils = Historique.Find(r->sous_type, thQuestionnaire);
                if (!fils)
                    continue;
                r->sous_type = fils->reference_loc;
            }
            if (TCImportItem* row = ChercherHistoriqueResume(*r)) {
                r->CodeLocal = row->reference_loc;
                if (!existing.contains(r->CodeLocal)) {
                    absent.insert(r->CodeLocal);
                    r->CodeLocal = 0;
                    historique.Supprimer(row);
                }
            }
            ConvertirResume(q, *r);

            if (r->CodeLocal > 0) {
                resume.ResetFields(false);
                resume.FieldByIndex(0).SetAsInteger(r->CodeLocal);
                r->RemplirLigne(resume, q.CodeLocal);
                resume.Update(QStringLiteral("code_questionnaire, type_resume, sous_type, libelle, reference, "
                                             "syntaxe, incidence, syntaxe_comp, incidence_comp, ordre"),
                              true);
            } else {
                resume.New();
                r->RemplirLigne(resume, q.CodeLocal);
                lignes.Ajouter(resume, [r, &historique, &created](int key) {
                    r->CodeLocal = key;
                    created.push_back(key);
                    historique.Ajouter(thResume, 0, r->CodeSource, r->CodeLocal, 0);
                });
            }
        }
    }
    lignes.Envoyer();
    misesAJour.Envoyer();
    // A rule found gone that this launch then created again under the same code would, one row at
    // a time, have been found there.
    for (const int key : created)
        if (absent.contains(key))
            throw TAbandon{};
    bar(0);
}
