<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Velmora version %1</source>
        <translation>Velmora versión %1</translation>
    </message>
    <message>
        <source>Written by the Velmora developers.</source>
        <translation>Escrito por los desarrolladores de Velmora.</translation>
    </message>
    <message>
        <source>Contact: %1</source>
        <translation>Contacto: %1</translation>
    </message>
</context>
<context>
    <name>CCheckerDlg</name>
    <message>
        <source>Velmora keeps running, but it cannot keep your settings while this file cannot be used.</source>
        <translation>Velmora sigue en marcha, pero no puede guardar su configuración mientras no pueda usar este archivo.</translation>
    </message>
    <message>
        <source>Sound file (*.wav)</source>
        <translation>Archivo de sonido (*.wav)</translation>
    </message>
    <message>
        <source>Email client</source>
        <translation>Cliente de correo</translation>
    </message>
    <message>
        <source>Velmora could not check mail: %1</source>
        <translation>Velmora no pudo comprobar el correo: %1</translation>
    </message>
    <message>
        <source>1 message</source>
        <translation>1 mensaje</translation>
    </message>
    <message numerus="yes">
        <source>%n messages</source>
        <translation>
            <numerusform>%n mensaje</numerusform>
            <numerusform>%n mensajes</numerusform>
        </translation>
    </message>
    <message>
        <source>Velmora — %1, %2</source>
        <translation>Velmora — %1, %2</translation>
    </message>
    <message numerus="yes">
        <source>%n new</source>
        <translation>
            <numerusform>%n nuevo</numerusform>
            <numerusform>%n nuevos</numerusform>
        </translation>
    </message>
    <message>
        <source>Last check failed: %1</source>
        <translation>Falló la última comprobación: %1</translation>
    </message>
    <message>
        <source>Last check: %1</source>
        <translation>Última comprobación: %1</translation>
    </message>
</context>
<context>
    <name>CPop3Socket</name>
    <message>
        <source>There is no connection with the server.</source>
        <translation>No hay conexión con el servidor.</translation>
    </message>
    <message>
        <source>Session closed</source>
        <translation>Sesión cerrada</translation>
    </message>
    <message>
        <source>No new messages.</source>
        <translation>No hay mensajes nuevos.</translation>
    </message>
    <message>
        <source>Error from the server: %1</source>
        <translation>Error del servidor: %1</translation>
    </message>
    <message>
        <source>Error from the server.</source>
        <translation>Error del servidor.</translation>
    </message>
    <message>
        <source>Error receiving data!</source>
        <translation>¡Error al recibir datos!</translation>
    </message>
    <message>
        <source>Error: no answer from the server.</source>
        <translation>Error: el servidor no responde.</translation>
    </message>
    <message>
        <source>Error: the server name could not be found (%1).</source>
        <translation>Error: no se encontró el nombre del servidor (%1).</translation>
    </message>
    <message>
        <source>Error: the connection was refused.</source>
        <translation>Error: la conexión fue rechazada.</translation>
    </message>
    <message>
        <source>Error: invalid port.</source>
        <translation>Error: puerto no válido.</translation>
    </message>
    <message>
        <source>Error: the server could not be reached.</source>
        <translation>Error: no se pudo llegar al servidor.</translation>
    </message>
    <message>
        <source>Another check of this account is running.</source>
        <translation>Ya hay otra comprobación de esta cuenta en curso.</translation>
    </message>
</context>
<context>
    <name>CStringTable</name>
    <message>
        <source>&amp;About Velmora</source>
        <translation>&amp;Acerca de Velmora</translation>
    </message>
    <message>
        <source>It is not possible to reproduce the sound</source>
        <translation>No es posible reproducir el sonido</translation>
    </message>
    <message>
        <source>You got a new message from %1</source>
        <translation>Tiene un mensaje nuevo de %1</translation>
    </message>
    <message>
        <source>You got 1 new message.</source>
        <translation>Tiene 1 mensaje nuevo.</translation>
    </message>
    <message numerus="yes">
        <source>You got %n new messages.</source>
        <translation>
            <numerusform>Tiene %n mensaje nuevo.</numerusform>
            <numerusform>Tiene %n mensajes nuevos.</numerusform>
        </translation>
    </message>
    <message>
        <source>You have 1 message.</source>
        <translation>Tiene 1 mensaje.</translation>
    </message>
    <message numerus="yes">
        <source>You have %n messages.</source>
        <translation>
            <numerusform>Tiene %n mensaje.</numerusform>
            <numerusform>Tiene %n mensajes.</numerusform>
        </translation>
    </message>
    <message>
        <source>Introduce your server name.</source>
        <translation>Escriba el nombre de su servidor.</translation>
    </message>
    <message>
        <source>Introduce your account name.</source>
        <translation>Escriba el nombre de su cuenta.</translation>
    </message>
    <message>
        <source>Introduce your email password.</source>
        <translation>Escriba la contraseña de su correo.</translation>
    </message>
    <message>
        <source>The interval must be greater than 0.</source>
        <translation>El intervalo debe ser mayor que 0.</translation>
    </message>
    <message>
        <source>You must choose the sound file to reproduce.</source>
        <translation>Debe elegir el archivo de sonido que se reproducirá.</translation>
    </message>
    <message>
        <source>You must choose the email client.</source>
        <translation>Debe elegir el cliente de correo.</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535.</source>
        <translation>El puerto debe ser un número del 1 al 65535.</translation>
    </message>
</context>
<context>
    <name>Resources</name>
    <message>
        <source>About Velmora</source>
        <translation>Acerca de Velmora</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Check email now!</source>
        <translation>¡Comprobar ahora!</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>Recordar contraseña</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Iniciar con la sesión</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Servidor:</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>Cuenta:</translation>
    </message>
    <message>
        <source>Password :</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Check every:</source>
        <translation>Intervalo:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>On new email:</source>
        <translation>Correo nuevo:</translation>
    </message>
    <message>
        <source>Reproduce a sound</source>
        <translation>Reproducir un sonido</translation>
    </message>
    <message>
        <source>Choose sound...</source>
        <translation>Elegir sonido...</translation>
    </message>
    <message>
        <source>Start e-mail client</source>
        <translation>Abrir el cliente de correo</translation>
    </message>
    <message>
        <source>Choose email client...</source>
        <translation>Elegir cliente...</translation>
    </message>
    <message>
        <source>Use default sound</source>
        <translation>Sonido predeterminado</translation>
    </message>
    <message>
        <source>Enter your password </source>
        <translation>Escriba su contraseña </translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Enter password for</source>
        <translation>Contraseña para</translation>
    </message>
    <message>
        <source>Password : </source>
        <translation>Contraseña: </translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Opciones...</translation>
    </message>
    <message>
        <source>Open mail</source>
        <translation>Abrir el correo</translation>
    </message>
    <message>
        <source>Show again</source>
        <translation>Mostrar de nuevo</translation>
    </message>
</context>
</TS>
