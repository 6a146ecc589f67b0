-- The VST3's factory presets in Ardour: loads a session made by creer.lua with the VST3 first on
-- the track "Voix" and checks that Ardour offers exactly the table's presets for it, named as the
-- table names them, and no program of the plug-in's own. Loading them is another stage
-- (tester-prereglages.sh, through etape.lua).
--
-- ardour7-lua prereglages.lua DOSSIER INSTANTANE NOMS
--   NOMS: the presets' names, one per line (velouta-prereglages --noms).

local dossier, instantane, fichierNoms = arg[1], arg[2], arg[3]

local function rapport(texte, ...)
	print("velouta-ardour : " .. string.format(texte, ...))
end

local attendus = {}
for nom in assert(io.open(fichierNoms, "r"), "noms absents : " .. fichierNoms):lines() do
	table.insert(attendus, nom)
end
assert(#attendus > 0, "aucun préréglage dans " .. fichierNoms)

assert(load_session(dossier, instantane), "ouverture de " .. dossier .. " impossible")
local piste = Session:route_by_name("Voix"):to_track()
assert(not piste:isnil(), "piste Voix absente")
local proc = piste:nth_plugin(0)
assert(not proc:isnil(), "greffon absent de la piste")
local insert = proc:to_insert()
local greffon = insert:plugin(0)
assert(greffon:get_info().type == ARDOUR.PluginType.VST3, "le greffon n'est pas le VST3")

-- Ardour offers a VST3's programs when it has more than one, then the .vstpreset files of the
-- folders it searches (tester-prereglages.sh keeps them private), each named after its file. Its
-- Lua reaches the plug-in's own list by name only; the plug-in selector's list (PluginInfo) is
-- read whole. The files write a colon and a slash as signs that read the same
-- (tools/PresetsVst3.h): read back as such, the names are the table's.
local function nomDeTable(label)
	return (label:gsub("\u{2236}", ":"):gsub("\u{2215}", "/"))
end
local function nomDeFichier(nom)
	return (nom:gsub(":", "\u{2236}"):gsub("/", "\u{2215}"))
end

local bons = true
local info = greffon:get_info()
local programme = greffon:preset_by_uri("VST3-P:" .. info.unique_id .. ":0000")
rapport("programme du VST3 offert par Ardour : %s", programme and programme.label or "aucun")
bons = bons and not programme

local selecteur = {}
for pr in info:get_presets(false):iter() do
	rapport("préréglage du sélecteur d'Ardour : « %s » (%s)", pr.label, pr.user and "utilisateur" or "usine")
	table.insert(selecteur, nomDeTable(pr.label))
end
local tries = { table.unpack(attendus) }
table.sort(tries)
table.sort(selecteur)
local memes = table.concat(selecteur, "\n") == table.concat(tries, "\n")
-- Ardour 7.3's selector listed none of those a package installs (VELOUTA_SYSTEME), which its
-- plug-in menu offers as factory presets: there, the menu below is the judge.
if os.getenv("VELOUTA_SYSTEME") and #selecteur == 0 then
	rapport("le sélecteur d'Ardour n'offre pas les préréglages des dossiers du système ; le menu du greffon, si")
else
	rapport("le sélecteur d'Ardour offre %d préréglages, la table en a %d : %s", #selecteur, #tries,
		memes and "les mêmes" or "PAS LES MÊMES")
	bons = bons and memes
end

for _, nom in ipairs(attendus) do
	local pr = greffon:preset_by_label(nomDeFichier(nom))
	if pr then
		rapport("préréglage du greffon dans Ardour : « %s » (%s, %s)", pr.label, pr.user and "utilisateur" or "usine", pr.uri)
	else
		rapport("préréglage absent du greffon dans Ardour : « %s »", nom)
	end
	bons = bons and pr ~= nil and nomDeTable(pr.label) == nom
end
rapport("préréglages VST3 listés par Ardour : %s", bons and "réussi" or "ÉCHEC")

greffon = nil
insert = nil
proc = nil
piste = nil
collectgarbage()
close_session()
if bons then
	print("étape terminée")
end
