-- The contacts database the phonebook server and the vCard store read
-- and write: the tables of the contacts provider and the views it offers
-- over them (writes through the views reach the tables by triggers).
PRAGMA foreign_keys = OFF;
CREATE TABLE android_metadata (locale TEXT);
CREATE TABLE people (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, notes TEXT,
                     primary_phone INTEGER, primary_email INTEGER);
CREATE TABLE phones (_id INTEGER PRIMARY KEY AUTOINCREMENT, person INTEGER, type INTEGER, number TEXT,
                     number_key TEXT, label TEXT, isprimary INTEGER DEFAULT 0);
CREATE TABLE contact_methods (_id INTEGER PRIMARY KEY AUTOINCREMENT, person INTEGER, kind INTEGER, data TEXT,
                              type INTEGER, label TEXT, isprimary INTEGER DEFAULT 0);
CREATE TABLE organizations (_id INTEGER PRIMARY KEY AUTOINCREMENT, person INTEGER, company TEXT, title TEXT,
                            type INTEGER, label TEXT, isprimary INTEGER DEFAULT 0);
CREATE TABLE photos (_id INTEGER PRIMARY KEY AUTOINCREMENT, person INTEGER, data BLOB);
CREATE TABLE calls (_id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT, name TEXT, type INTEGER, date TEXT,
                    duration INTEGER, numbertype INTEGER, new INTEGER DEFAULT 0);
CREATE TABLE mimetypes (_id INTEGER PRIMARY KEY AUTOINCREMENT, mimetype TEXT UNIQUE);
CREATE TABLE data (_id INTEGER PRIMARY KEY AUTOINCREMENT, raw_contact_id INTEGER, mimetype_id INTEGER,
                   data1 TEXT, data2 TEXT, data3 TEXT, data4 TEXT, data5 TEXT, data6 TEXT, data7 TEXT,
                   data8 TEXT, data9 TEXT, data10 TEXT);
INSERT INTO mimetypes (mimetype) VALUES ('vnd.android.cursor.item/name'),
                                        ('vnd.android.cursor.item/postal-address_v2');
CREATE TABLE sim_people (_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, notes TEXT);
CREATE TABLE sim_phones (_id INTEGER PRIMARY KEY AUTOINCREMENT, person INTEGER, type INTEGER, number TEXT,
                         number_key TEXT, label TEXT, isprimary INTEGER DEFAULT 0);

CREATE VIEW view_v1_people AS SELECT _id, name, notes, primary_phone, primary_email FROM people;
CREATE VIEW view_v1_phones AS SELECT _id, person, type, number, number_key, label, isprimary FROM phones;
CREATE VIEW view_v1_contact_methods AS SELECT _id, person, kind, data, type, label, isprimary FROM contact_methods;
CREATE VIEW view_v1_organizations AS SELECT _id, person, company, title, type, label, isprimary FROM organizations;
CREATE VIEW view_v1_photos AS SELECT _id, person, data FROM photos;

CREATE TRIGGER people_insert INSTEAD OF INSERT ON view_v1_people BEGIN
  INSERT INTO people (name, notes) VALUES (NEW.name, NEW.notes); END;
CREATE TRIGGER people_update INSTEAD OF UPDATE ON view_v1_people BEGIN
  UPDATE people SET name = NEW.name, notes = NEW.notes, primary_phone = NEW.primary_phone,
                    primary_email = NEW.primary_email WHERE _id = OLD._id; END;
CREATE TRIGGER people_delete INSTEAD OF DELETE ON view_v1_people BEGIN
  DELETE FROM phones WHERE person = OLD._id; DELETE FROM contact_methods WHERE person = OLD._id;
  DELETE FROM organizations WHERE person = OLD._id; DELETE FROM photos WHERE person = OLD._id;
  DELETE FROM people WHERE _id = OLD._id; END;
CREATE TRIGGER phones_insert INSTEAD OF INSERT ON view_v1_phones BEGIN
  INSERT INTO phones (person, type, number, number_key, label, isprimary)
  VALUES (NEW.person, NEW.type, NEW.number, NEW.number_key, NEW.label, NEW.isprimary); END;
CREATE TRIGGER contact_methods_insert INSTEAD OF INSERT ON view_v1_contact_methods BEGIN
  INSERT INTO contact_methods (person, kind, data, type, label, isprimary)
  VALUES (NEW.person, NEW.kind, NEW.data, NEW.type, NEW.label, NEW.isprimary); END;
CREATE TRIGGER organizations_insert INSTEAD OF INSERT ON view_v1_organizations BEGIN
  INSERT INTO organizations (person, company, title, type, label, isprimary)
  VALUES (NEW.person, NEW.company, NEW.title, NEW.type, NEW.label, NEW.isprimary); END;
CREATE TRIGGER photos_insert INSTEAD OF INSERT ON view_v1_photos BEGIN
  INSERT INTO photos (person, data) VALUES (NEW.person, NEW.data); END;
